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
					"text": "ordo.savebang",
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
						520.0,
						20.0
					],
					"text": "Bangs whenever its patcher is saved"
				}
			},
			{
				"box": {
					"id": "obj-3",
					"maxclass": "newobj",
					"numinlets": 0,
					"numoutlets": 0,
					"patching_rect": [
						10.0,
						80.0,
						65.0,
						22.0
					],
					"text": "p basic",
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
									"text": "ordo.savebang",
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
										520.0,
										20.0
									],
									"text": "Bangs whenever its patcher is saved"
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
										70.0,
										520.0,
										20.0
									],
									"text": "Save this patcher (File > Save): the button flashes and the console shows \"saved: bang\"."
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
										10.0,
										120.0,
										107.0,
										22.0
									],
									"text": "ordo.savebang"
								}
							},
							{
								"box": {
									"id": "obj-5",
									"maxclass": "button",
									"numinlets": 1,
									"numoutlets": 1,
									"outlettype": [
										""
									],
									"patching_rect": [
										10.0,
										160.0,
										24.0,
										24.0
									]
								}
							},
							{
								"box": {
									"id": "obj-6",
									"maxclass": "newobj",
									"numinlets": 1,
									"numoutlets": 0,
									"patching_rect": [
										10.0,
										200.0,
										93.0,
										22.0
									],
									"text": "print saved"
								}
							}
						],
						"lines": [
							{
								"patchline": {
									"source": [
										"obj-4",
										0
									],
									"destination": [
										"obj-5",
										0
									]
								}
							},
							{
								"patchline": {
									"source": [
										"obj-5",
										0
									],
									"destination": [
										"obj-6",
										0
									]
								}
							}
						],
						"showontab": 1
					},
					"varname": "basic_tab"
				}
			}
		],
		"lines": []
	}
}
