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
					"text": "vepo.jit.kmeans",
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
					"text": "k-means clustering of the columns or rows of a one-plane float32 matrix"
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
									"text": "vepo.jit.kmeans",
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
									"text": "k-means clustering of the columns or rows of a one-plane float32 matrix"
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
										640.0,
										40.0
									],
									"text": "Points in 3-D, one per row (dimmode 1), in three clusters.",
									"linecount": 2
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
										140.0,
										72.0,
										22.0
									],
									"text": "loadbang"
								}
							},
							{
								"box": {
									"id": "obj-5",
									"maxclass": "message",
									"numinlets": 2,
									"numoutlets": 1,
									"outlettype": [
										""
									],
									"patching_rect": [
										10.0,
										200.0,
										121.0,
										22.0
									],
									"text": "read points.jxf"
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
										10.0,
										230.0,
										198.0,
										22.0
									],
									"text": "jit.matrix 1 float32 3 150"
								}
							},
							{
								"box": {
									"id": "obj-7",
									"maxclass": "newobj",
									"numinlets": 1,
									"numoutlets": 2,
									"outlettype": [
										"",
										""
									],
									"patching_rect": [
										10.0,
										170.0,
										51.0,
										22.0
									],
									"text": "t b b"
								}
							},
							{
								"box": {
									"id": "obj-8",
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
										10.0,
										380.0,
										282.0,
										22.0
									],
									"text": "vepo.jit.kmeans @dimmode 1 @clusters 3"
								}
							},
							{
								"box": {
									"id": "obj-9",
									"maxclass": "jit.pwindow",
									"numinlets": 1,
									"numoutlets": 2,
									"outlettype": [
										"",
										""
									],
									"patching_rect": [
										10.0,
										260.0,
										128.0,
										96.0
									],
									"varname": "input"
								}
							},
							{
								"box": {
									"id": "obj-10",
									"maxclass": "attrui",
									"numinlets": 1,
									"numoutlets": 1,
									"outlettype": [
										""
									],
									"patching_rect": [
										480.0,
										200.0,
										160.0,
										22.0
									],
									"attr": "clusters",
									"parameter_enable": 1,
									"saved_attribute_attributes": {
										"valueof": {
											"parameter_initial": [
												3
											],
											"parameter_initial_enable": 1
										}
									}
								}
							},
							{
								"box": {
									"id": "obj-11",
									"maxclass": "attrui",
									"numinlets": 1,
									"numoutlets": 1,
									"outlettype": [
										""
									],
									"patching_rect": [
										480.0,
										230.0,
										160.0,
										22.0
									],
									"attr": "dimmode",
									"parameter_enable": 1,
									"saved_attribute_attributes": {
										"valueof": {
											"parameter_initial": [
												1
											],
											"parameter_initial_enable": 1
										}
									}
								}
							},
							{
								"box": {
									"id": "obj-12",
									"maxclass": "newobj",
									"numinlets": 1,
									"numoutlets": 0,
									"patching_rect": [
										10.0,
										420.0,
										100.0,
										22.0
									],
									"text": "print points"
								}
							},
							{
								"box": {
									"id": "obj-13",
									"maxclass": "newobj",
									"numinlets": 1,
									"numoutlets": 0,
									"patching_rect": [
										230.0,
										420.0,
										107.0,
										22.0
									],
									"text": "print centres"
								}
							},
							{
								"box": {
									"id": "obj-14",
									"maxclass": "newobj",
									"numinlets": 1,
									"numoutlets": 0,
									"patching_rect": [
										450.0,
										420.0,
										114.0,
										22.0
									],
									"text": "print clusters"
								}
							}
						],
						"lines": [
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
							},
							{
								"patchline": {
									"source": [
										"obj-4",
										0
									],
									"destination": [
										"obj-7",
										0
									]
								}
							},
							{
								"patchline": {
									"source": [
										"obj-7",
										1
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
										"obj-7",
										0
									],
									"destination": [
										"obj-6",
										0
									]
								}
							},
							{
								"patchline": {
									"source": [
										"obj-6",
										0
									],
									"destination": [
										"obj-8",
										0
									]
								}
							},
							{
								"patchline": {
									"source": [
										"obj-6",
										0
									],
									"destination": [
										"obj-9",
										0
									]
								}
							},
							{
								"patchline": {
									"source": [
										"obj-10",
										0
									],
									"destination": [
										"obj-8",
										0
									]
								}
							},
							{
								"patchline": {
									"source": [
										"obj-11",
										0
									],
									"destination": [
										"obj-8",
										0
									]
								}
							},
							{
								"patchline": {
									"source": [
										"obj-8",
										0
									],
									"destination": [
										"obj-12",
										0
									]
								}
							},
							{
								"patchline": {
									"source": [
										"obj-8",
										1
									],
									"destination": [
										"obj-13",
										0
									]
								}
							},
							{
								"patchline": {
									"source": [
										"obj-8",
										2
									],
									"destination": [
										"obj-14",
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
