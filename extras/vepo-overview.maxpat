{
	"patcher": {
		"fileversion": 1,
		"rect": [
			40.0,
			80.0,
			720.0,
			620.0
		],
		"default_fontsize": 12.0,
		"default_fontname": "Arial",
		"gridsize": [
			15.0,
			15.0
		],
		"boxes": [
			{
				"box": {
					"id": "obj-1",
					"maxclass": "comment",
					"numinlets": 1,
					"numoutlets": 0,
					"patching_rect": [
						10.0,
						10.0,
						520.0,
						32.0
					],
					"text": "vepo",
					"fontsize": 24.0
				}
			},
			{
				"box": {
					"id": "obj-2",
					"maxclass": "comment",
					"numinlets": 1,
					"numoutlets": 0,
					"patching_rect": [
						10.0,
						48.0,
						640.0,
						20.0
					],
					"text": "Jitter matrix operators and a save notification; open an object's help for a running example."
				}
			},
			{
				"box": {
					"id": "obj-3",
					"maxclass": "comment",
					"numinlets": 1,
					"numoutlets": 0,
					"patching_rect": [
						10.0,
						90.0,
						520.0,
						24.0
					],
					"text": "fam",
					"fontsize": 16.0
				}
			},
			{
				"box": {
					"id": "obj-4",
					"maxclass": "newobj",
					"numinlets": 1,
					"numoutlets": 1,
					"outlettype": [
						""
					],
					"patching_rect": [
						20.0,
						120.0,
						180.0,
						22.0
					],
					"text": "ordo.savebang"
				}
			},
			{
				"box": {
					"id": "obj-5",
					"maxclass": "comment",
					"numinlets": 1,
					"numoutlets": 0,
					"patching_rect": [
						210.0,
						120.0,
						500.0,
						20.0
					],
					"text": "DIGEST of ordo.savebang"
				}
			},
			{
				"box": {
					"id": "obj-6",
					"maxclass": "newobj",
					"numinlets": 1,
					"numoutlets": 2,
					"outlettype": [
						"jit_matrix",
						""
					],
					"patching_rect": [
						20.0,
						150.0,
						180.0,
						22.0
					],
					"text": "vepo.jit.cellcoords"
				}
			},
			{
				"box": {
					"id": "obj-7",
					"maxclass": "comment",
					"numinlets": 1,
					"numoutlets": 0,
					"patching_rect": [
						210.0,
						150.0,
						500.0,
						20.0
					],
					"text": "DIGEST of vepo.jit.cellcoords"
				}
			},
			{
				"box": {
					"id": "obj-8",
					"maxclass": "newobj",
					"numinlets": 1,
					"numoutlets": 2,
					"outlettype": [
						"jit_matrix",
						""
					],
					"patching_rect": [
						20.0,
						180.0,
						180.0,
						22.0
					],
					"text": "vepo.jit.cellminmax"
				}
			},
			{
				"box": {
					"id": "obj-9",
					"maxclass": "comment",
					"numinlets": 1,
					"numoutlets": 0,
					"patching_rect": [
						210.0,
						180.0,
						500.0,
						20.0
					],
					"text": "DIGEST of vepo.jit.cellminmax"
				}
			},
			{
				"box": {
					"id": "obj-10",
					"maxclass": "newobj",
					"numinlets": 1,
					"numoutlets": 2,
					"outlettype": [
						"jit_matrix",
						""
					],
					"patching_rect": [
						20.0,
						210.0,
						180.0,
						22.0
					],
					"text": "vepo.jit.colormap"
				}
			},
			{
				"box": {
					"id": "obj-11",
					"maxclass": "comment",
					"numinlets": 1,
					"numoutlets": 0,
					"patching_rect": [
						210.0,
						210.0,
						500.0,
						20.0
					],
					"text": "DIGEST of vepo.jit.colormap"
				}
			},
			{
				"box": {
					"id": "obj-12",
					"maxclass": "newobj",
					"numinlets": 1,
					"numoutlets": 2,
					"outlettype": [
						"jit_matrix",
						""
					],
					"patching_rect": [
						20.0,
						240.0,
						180.0,
						22.0
					],
					"text": "vepo.jit.contourmap"
				}
			},
			{
				"box": {
					"id": "obj-13",
					"maxclass": "comment",
					"numinlets": 1,
					"numoutlets": 0,
					"patching_rect": [
						210.0,
						240.0,
						500.0,
						20.0
					],
					"text": "DIGEST of vepo.jit.contourmap"
				}
			},
			{
				"box": {
					"id": "obj-14",
					"maxclass": "newobj",
					"numinlets": 2,
					"numoutlets": 2,
					"outlettype": [
						"jit_matrix",
						""
					],
					"patching_rect": [
						20.0,
						270.0,
						180.0,
						22.0
					],
					"text": "vepo.jit.crossproduct"
				}
			},
			{
				"box": {
					"id": "obj-15",
					"maxclass": "comment",
					"numinlets": 1,
					"numoutlets": 0,
					"patching_rect": [
						210.0,
						270.0,
						500.0,
						20.0
					],
					"text": "DIGEST of vepo.jit.crossproduct"
				}
			},
			{
				"box": {
					"id": "obj-16",
					"maxclass": "newobj",
					"numinlets": 1,
					"numoutlets": 2,
					"outlettype": [
						"jit_matrix",
						""
					],
					"patching_rect": [
						20.0,
						300.0,
						180.0,
						22.0
					],
					"text": "vepo.jit.distance"
				}
			},
			{
				"box": {
					"id": "obj-17",
					"maxclass": "comment",
					"numinlets": 1,
					"numoutlets": 0,
					"patching_rect": [
						210.0,
						300.0,
						500.0,
						20.0
					],
					"text": "DIGEST of vepo.jit.distance"
				}
			},
			{
				"box": {
					"id": "obj-18",
					"maxclass": "newobj",
					"numinlets": 2,
					"numoutlets": 2,
					"outlettype": [
						"jit_matrix",
						""
					],
					"patching_rect": [
						20.0,
						330.0,
						180.0,
						22.0
					],
					"text": "vepo.jit.keepcell"
				}
			},
			{
				"box": {
					"id": "obj-19",
					"maxclass": "comment",
					"numinlets": 1,
					"numoutlets": 0,
					"patching_rect": [
						210.0,
						330.0,
						500.0,
						20.0
					],
					"text": "DIGEST of vepo.jit.keepcell"
				}
			},
			{
				"box": {
					"id": "obj-20",
					"maxclass": "newobj",
					"numinlets": 1,
					"numoutlets": 4,
					"outlettype": [
						"jit_matrix",
						"jit_matrix",
						"jit_matrix",
						""
					],
					"patching_rect": [
						20.0,
						360.0,
						180.0,
						22.0
					],
					"text": "vepo.jit.kmeans"
				}
			},
			{
				"box": {
					"id": "obj-21",
					"maxclass": "comment",
					"numinlets": 1,
					"numoutlets": 0,
					"patching_rect": [
						210.0,
						360.0,
						500.0,
						20.0
					],
					"text": "DIGEST of vepo.jit.kmeans"
				}
			},
			{
				"box": {
					"id": "obj-22",
					"maxclass": "newobj",
					"numinlets": 1,
					"numoutlets": 3,
					"outlettype": [
						"jit_matrix",
						"jit_matrix",
						""
					],
					"patching_rect": [
						20.0,
						390.0,
						180.0,
						22.0
					],
					"text": "vepo.jit.line2quad"
				}
			},
			{
				"box": {
					"id": "obj-23",
					"maxclass": "comment",
					"numinlets": 1,
					"numoutlets": 0,
					"patching_rect": [
						210.0,
						390.0,
						500.0,
						20.0
					],
					"text": "DIGEST of vepo.jit.line2quad"
				}
			},
			{
				"box": {
					"id": "obj-24",
					"maxclass": "newobj",
					"numinlets": 1,
					"numoutlets": 2,
					"outlettype": [
						"jit_matrix",
						""
					],
					"patching_rect": [
						20.0,
						420.0,
						180.0,
						22.0
					],
					"text": "vepo.jit.quicksort"
				}
			},
			{
				"box": {
					"id": "obj-25",
					"maxclass": "comment",
					"numinlets": 1,
					"numoutlets": 0,
					"patching_rect": [
						210.0,
						420.0,
						500.0,
						20.0
					],
					"text": "DIGEST of vepo.jit.quicksort"
				}
			},
			{
				"box": {
					"id": "obj-26",
					"maxclass": "newobj",
					"numinlets": 2,
					"numoutlets": 2,
					"outlettype": [
						"jit_matrix",
						""
					],
					"patching_rect": [
						20.0,
						450.0,
						180.0,
						22.0
					],
					"text": "vepo.jit.sift"
				}
			},
			{
				"box": {
					"id": "obj-27",
					"maxclass": "comment",
					"numinlets": 1,
					"numoutlets": 0,
					"patching_rect": [
						210.0,
						450.0,
						500.0,
						20.0
					],
					"text": "DIGEST of vepo.jit.sift"
				}
			},
			{
				"box": {
					"id": "obj-28",
					"maxclass": "newobj",
					"numinlets": 1,
					"numoutlets": 4,
					"outlettype": [
						"jit_matrix",
						"jit_matrix",
						"jit_matrix",
						""
					],
					"patching_rect": [
						20.0,
						480.0,
						180.0,
						22.0
					],
					"text": "vepo.jit.svd"
				}
			},
			{
				"box": {
					"id": "obj-29",
					"maxclass": "comment",
					"numinlets": 1,
					"numoutlets": 0,
					"patching_rect": [
						210.0,
						480.0,
						500.0,
						20.0
					],
					"text": "DIGEST of vepo.jit.svd"
				}
			},
			{
				"box": {
					"id": "obj-30",
					"maxclass": "newobj",
					"numinlets": 2,
					"numoutlets": 2,
					"outlettype": [
						"jit_matrix",
						""
					],
					"patching_rect": [
						20.0,
						510.0,
						180.0,
						22.0
					],
					"text": "vepo.jit.timecube"
				}
			},
			{
				"box": {
					"id": "obj-31",
					"maxclass": "comment",
					"numinlets": 1,
					"numoutlets": 0,
					"patching_rect": [
						210.0,
						510.0,
						500.0,
						20.0
					],
					"text": "DIGEST of vepo.jit.timecube"
				}
			}
		],
		"lines": []
	}
}
