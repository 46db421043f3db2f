#!/usr/bin/env python3
"""Writes the help patchers (help/NAME.maxhelp), the overview (extras/vepo-overview.maxpat) and
the inputs they read (media/vepo-*) from the objects as a built vepo describes them.

    python3 tools/help/make_help.py [--into FOLDER] [--compare] [build/bin/vepo]

Digests and families come from `vepo info`, inlet and outlet counts from `vepo list`; the inputs
are the demo's (`vepo demo`) and, for the distance transform, the sift and the time cube, written
here.
--into writes below FOLDER instead of the repository; --compare writes into a temporary folder
and reports every file that differs from the repository's (exit status 1), so that a test keeps
the checked-in files what this script makes.

The files are in the host's patcher format and follow its maker's help files: the root patcher
hidden behind its tabs, a header in every tab, a "?" tab; every result of every object goes to a
jit.pwindow sized to its matrix, to a jit.cellblock (small tables of numbers) or to a jit.gl.mesh
drawing that a jit.world renders into a jit.pwindow. Boxes sit in rows, cords run down, no cord
crosses a view."""

import filecmp
import json
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PREFIX = "vepo-"

# The host version the files say they were saved with.
APPVERSION = {"major": 8, "minor": 6, "revision": 0, "architecture": "x64", "modernui": 1}

# Inputs copied from the demo's, and the jit.matrix box each one is read into.
DEMO_MEDIA = {
    "image.png": "4 char 640 480",
    "mask.jxf": "1 char 640 480",
    "heightfield.jxf": "3 float32 160 120",
    "segments.jxf": "3 float32 2 5063",
    "tangent-x.jxf": "3 float32 160 120",
    "tangent-y.jxf": "3 float32 160 120",
    "points.jxf": "1 float32 3 600",
}
# Inputs written here: (planes, type, dims, values by cell and plane).
CUBE = (96, 72, 8)
SITES = (320, 240)
MATRIX_OF = dict(DEMO_MEDIA, **{
    "sites.jxf": f"1 char {SITES[0]} {SITES[1]}",
    "columns.jxf": "4 char 640 1",
    "cube.jxf": "4 char {} {} {}".format(*CUBE),
    "framemap.jxf": "1 char {} {}".format(*CUBE[:2]),
})

# Host objects: inlets and outlets, as the host gives them.
HOST_COUNTS = {
    "loadbang": (1, 1), "button": (1, 1), "message": (2, 1), "print": (1, 0), "comment": (1, 0),
    "panel": (1, 0), "attrui": (1, 1), "jit.pwindow": (1, 2), "jit.matrix": (1, 2), "jit.scanwrap": (1, 2),
    "jit.cellblock": (2, 4), "jit.world": (1, 3), "jit.gl.mesh": (8, 2), "jit.coerce": (1, 2), "jit.op": (2, 2),
    "jsui": (1, 1), "js": (1, 1), "prepend": (1, 1), "pcontrol": (1, 1),
}
OUTLET_TYPES = {"jit.world": ["", "bang", ""], "button": ["bang"], "loadbang": ["bang"]}


# ---- media ---------------------------------------------------------------------------------------

def jxf(planes, type_name, dims, values):
    """A matrix file: `values` holds every element, cell by cell in scan order, planes together."""
    code, element = {"char": (b"CHAR", "B"), "long": (b"LONG", "i"), "float32": (b"FL32", "f")}[type_name]
    data = struct.pack(f">{len(values)}{element}", *values)
    header = 24 + 4 * len(dims)
    matrix = b"MTRX" + struct.pack(">iI", header + len(data), header) + code + struct.pack(f">ii{len(dims)}i", planes, len(dims), *dims)
    body = b"JIT!" + b"FVER" + struct.pack(">iI", 12, 0x3C93DC80) + matrix + data
    return b"FORM" + struct.pack(">i", len(body) + 8) + body


def sites():
    """0 at a few sites, 255 elsewhere, spread so that the farthest cell lies about 250 steps away."""
    width, height = SITES
    points = [(40, 50), (250, 30), (170, 200), (300, 220)]
    return jxf(1, "char", [width, height], [0 if (x, y) in points else 255 for y in range(height) for x in range(width)])


def columns():
    """One mask row across the picture's 640 columns, every other band of 12 marked in all four
    planes, so that a view shows the bands the sift keeps."""
    return jxf(4, "char", [640, 1], [255 if x // 12 % 2 == 0 else 0 for x in range(640) for _ in range(4)])


def cube():
    """Eight frames of a short move: a yellow disc crossing a sky that darkens, a bar turning."""
    width, height, frames = CUBE
    values = []
    for f in range(frames):
        cx, cy = 14 + f * (width - 28) / (frames - 1), height * 0.45
        angle = math.pi * f / frames
        for y in range(height):
            for x in range(width):
                disc = (x - cx) ** 2 + (y - cy) ** 2 < 11 ** 2
                u, v = x - width / 2, y - height * 0.8
                bar = abs(u * math.sin(angle) - v * math.cos(angle)) < 2.5 and u * u + v * v < 26 ** 2
                sky = 1 - f / (frames - 1) * 0.7
                red, green, blue = (250, 220, 40) if disc else (230, 60, 70) if bar else (
                    int(60 * sky), int(120 * sky + y), int(200 * sky + 40))
                values += [255, red, min(green, 255), blue]
    return jxf(4, "char", [width, height, frames], values)


def frame_map():
    """Which frame each cell shows: rings from the centre outwards through all eight frames."""
    width, height, frames = CUBE
    reach = ((width / 2) ** 2 + (height / 2) ** 2) ** 0.5
    return jxf(1, "char", [width, height], [
        min(frames - 1, int(((x + 0.5 - width / 2) ** 2 + (y + 0.5 - height / 2) ** 2) ** 0.5 / reach * frames))
        for y in range(height) for x in range(width)])


def write_media(binary, media):
    os.makedirs(media, exist_ok=True)
    with tempfile.TemporaryDirectory() as demo:
        vepo(binary, "demo", demo)
        for file in DEMO_MEDIA:
            shutil.copyfile(os.path.join(demo, file), os.path.join(media, PREFIX + file))
    for file, make in (("sites.jxf", sites), ("columns.jxf", columns), ("cube.jxf", cube), ("framemap.jxf", frame_map)):
        with open(os.path.join(media, PREFIX + file), "wb") as f:
            f.write(make())


# ---- objects -------------------------------------------------------------------------------------

def vepo(binary, *args):
    return subprocess.run([binary, *args], check=True, capture_output=True, text=True).stdout


def read_objects(binary):
    """name -> {inlets, outlets, digest, family}"""
    objects = {}
    name = None
    for line in vepo(binary, "list").splitlines():
        if not line.startswith(" "):
            name = line.strip()
            objects[name] = {}
        elif m := re.match(r"\s+inlets (\d+), outlets (\d+)", line):
            objects[name].update(inlets=int(m[1]), outlets=int(m[2]))
    for name, o in objects.items():
        info = vepo(binary, "info", name).splitlines()
        first = info[0]
        if not first.startswith(name + ": ") or first.endswith("has no description"):
            sys.exit(f"{name}: vepo info gives no digest ({first})")
        o["digest"] = first[len(name) + 2:]
        family = re.match(r"\s+family ([^,]+)", info[1])
        o["family"] = family[1] if family else "other"
    return objects


# ---- patchers ------------------------------------------------------------------------------------

# Object boxes wider than this wrap their text onto further lines, as the host draws them.
WIDEST_BOX = 300


def text_width(text):
    return max(40, 7 * len(text) + 16)


def wrapped(text):
    """The width and line count of a box of `text`, wrapped at word breaks within WIDEST_BOX."""
    lines, line = 1, ""
    for word in text.split(" "):
        candidate = f"{line} {word}" if line else word
        if line and text_width(candidate) > WIDEST_BOX:
            lines, line = lines + 1, word
        else:
            line = candidate
    return (min(text_width(text), WIDEST_BOX), lines)


class Patcher:
    """A patcher being written: boxes at explicit places, lines between them."""

    def __init__(self, objects):
        self.objects = objects
        self.boxes = []
        self.lines = []

    def add(self, maxclass, text, x, y, width=None, height=22, **extra):
        counts_of = text.split()[0] if maxclass == "newobj" else maxclass
        if counts_of in self.objects:
            inlets, outlets = self.objects[counts_of]["inlets"], self.objects[counts_of]["outlets"]
        elif maxclass == "newobj" and counts_of in ("t", "trigger"):
            inlets, outlets = 1, len(text.split()) - 1
        elif maxclass == "newobj" and counts_of == "p":
            inlets, outlets = 0, 0
        else:
            inlets, outlets = HOST_COUNTS[counts_of]
        box_id = f"obj-{len(self.boxes) + 1}"
        box = {"id": box_id, "maxclass": maxclass, "numinlets": inlets, "numoutlets": outlets}
        if outlets:
            matrix_outlets = counts_of.startswith(("vepo.jit.", "jit.matrix", "jit.coerce", "jit.op", "jit.scanwrap"))
            box["outlettype"] = OUTLET_TYPES.get(counts_of, ["jit_matrix" if matrix_outlets and k < outlets - 1 else ""
                                                             for k in range(outlets)])
        if width is None and maxclass == "newobj":
            width, lines = wrapped(text)
            if lines > 1:
                height += 13 * (lines - 1)
                extra["linecount"] = lines
        box["patching_rect"] = [float(x), float(y), float(width or text_width(text)), float(height)]
        if text and maxclass not in ("attrui", "jsui"):
            box["text"] = text
        box.update(extra)
        self.boxes.append({"box": box})
        return box_id

    def rect(self, box_id):
        return next(b["box"]["patching_rect"] for b in self.boxes if b["box"]["id"] == box_id)

    def right(self, box_id):
        x, _, w, _ = self.rect(box_id)
        return x + w

    def comment(self, text, x, y, width=560, size=None, lines=1):
        extra = {"linecount": lines} if lines > 1 else {}
        if size:
            extra["fontsize"] = float(size)
        return self.add("comment", text, x, y, width, 20 * lines + (size or 12) - 12, **extra)

    def connect(self, source, outlet, destination, inlet=0):
        self.lines.append({"patchline": {"source": [source, outlet], "destination": [destination, inlet]}})

    def attrui(self, attribute, values, x, y, target):
        box_id = self.add("attrui", "", x, y, 170, attr=attribute, parameter_enable=1,
                          saved_attribute_attributes={"valueof": {"parameter_initial": values,
                                                                  "parameter_initial_enable": 1}})
        self.connect(box_id, 0, target, 0)
        return box_id

    def extent(self):
        return (max(x + w for x, _, w, _ in (b["box"]["patching_rect"] for b in self.boxes)),
                max(y + h for _, y, _, h in (b["box"]["patching_rect"] for b in self.boxes)))

    def json(self, rect, tab=False):
        patcher = {"fileversion": 1, "appversion": APPVERSION, "rect": [float(v) for v in rect],
                   "default_fontsize": 12.0, "default_fontname": "Arial", "gridsize": [15.0, 15.0],
                   "boxes": self.boxes, "lines": self.lines}
        if tab:
            patcher["showontab"] = 1
        return patcher


def view_size(dims, smallest=(320, 240), widest=480):
    """A view for a matrix of `dims`: at least `smallest`, the matrix's aspect kept, no wider than
    `widest`; a single row or column gets a band 24 pixels across."""
    width, height = dims[0], dims[1] if len(dims) > 1 else 1
    if height == 1:
        return widest, 24
    scale = max(smallest[0] / width, smallest[1] / height)
    scale = min(scale, widest / width)
    return round(width * scale), round(height * scale)


def fit(width, height, frame=(320, 240)):
    """Mesh attributes that draw a grid of width x height (x to the right, y downward) as large as
    the frame of a jit.world allows: its default camera sits at z 2 and sees 45 degrees upright."""
    half_height = 2 * math.tan(math.radians(22.5))
    half_width = half_height * frame[0] / frame[1]
    s = min(2 * half_width / width, 2 * half_height / height)
    return f"@scale {s:.6g} {-s:.6g} 1 @position {-width * s / 2:.6g} {height * s / 2:.6g} 0"


def table_size(columns, rows):
    """A jit.cellblock showing up to 6 columns and 10 rows, scrolling for more."""
    return 70 * min(columns, 6) + 16, 20 * min(rows, 10) + 16


class Tab:
    """One tab of a help patcher, laid out in rows from the top: the header, a note, the inputs
    read at load, the attribute boxes, the objects, the boxes between objects and views, and the
    views. Every cord runs from a row to a lower one, and the views sit in the last row, side by
    side, so that no cord crosses one."""

    HEADER, NOTE, LOAD, TRIGGER, READS, MATRICES, OBJECTS, SECOND, BETWEEN, MESHES, VIEWS = (
        10, 120, 180, 210, 240, 270, 320, 355, 390, 425, 490)

    def __init__(self, objects, note, lines=2):
        self.p = Patcher(objects)
        self.header = self.p.add("jsui", "helpdetails.js", 10, self.HEADER, 620, 100, filename="helpdetails.js",
                                 parameter_enable=0)
        self.p.comment(note, 10, self.NOTE, 620, lines=lines)
        self.next_view_x = 10
        self.next_x = {self.BETWEEN: 10, self.MESHES: 10}

    def feed(self, inputs):
        """Reads each (file, left) input into a jit.matrix at load; returns the matrix ids and the
        "outputmode" pair that sends the right inputs first (None without right inputs): the left
        input with output off, so that the right inlets take its shape, then the right ones, then
        the left input again with output on."""
        p = self.p
        load = p.add("newobj", "loadbang", 10, self.LOAD)
        lefts = [k for k, (_, left) in enumerate(inputs) if left]
        rights = [k for k, (_, left) in enumerate(inputs) if not left]
        reads, matrices = [], []
        x = 10
        for file, _ in inputs:
            verb = "importmovie" if file.endswith(".png") else "read"
            reads.append(p.add("message", f"{verb} {PREFIX}{file}", x, self.READS))
            matrices.append(p.add("newobj", f"jit.matrix {MATRIX_OF[file]}", x, self.MATRICES))
            p.connect(reads[-1], 0, matrices[-1])
            x = max(p.right(reads[-1]), p.right(matrices[-1])) + 20
        events = list(reads)
        self.modes = None
        if rights:
            self.modes = (p.add("message", "outputmode 0", x, self.READS), p.add("message", "outputmode 1", x + 110, self.READS))
            events += [self.modes[0], *(matrices[k] for k in lefts + rights), self.modes[1]]
            x += 230
        events += [matrices[k] for k in lefts]
        # A trigger fires right to left: the first event on its rightmost outlet.
        trigger = p.add("newobj", "t" + " b" * len(events), 10, self.TRIGGER)
        p.connect(load, 0, trigger)
        for position, target in enumerate(events):
            p.connect(trigger, len(events) - 1 - position, target)
        self.attribute_x = max(x, 10 + text_width("t" + " b" * len(events)) + 20, 250)
        self.matrices = matrices
        return matrices

    def attributes(self, attributes, target):
        for k, (attribute, values) in enumerate(attributes):
            self.p.attrui(attribute, values, self.attribute_x, self.LOAD + 30 * k, target)

    def object(self, text, x=10, inputs=None):
        """The object, fed the inputs (all of them unless listed, and then without the
        "outputmode" pair), on the objects' row."""
        obj = self.p.add("newobj", text, x, self.OBJECTS)
        if self.modes and inputs is None:
            self.p.connect(self.modes[0], 0, obj)
            self.p.connect(self.modes[1], 0, obj)
        for inlet, matrix in enumerate(self.matrices if inputs is None else inputs):
            self.p.connect(matrix, 0, obj, inlet)
        return obj

    def between(self, text, source, outlet=0, row=None):
        """A box on a row between the objects and the views, after the ones already there."""
        row = row or self.BETWEEN
        box = self.p.add("newobj", text, self.next_x[row], row)
        if source:
            self.p.connect(source, outlet, box)
        self.next_x[row] = self.p.right(box) + 15
        return box

    def view(self, source, outlet, name, dims, smallest=(320, 240)):
        width, height = view_size(dims, smallest)
        box = self.p.add("jit.pwindow", "", self.next_view_x, self.VIEWS, width, height, varname=name)
        self.p.connect(source, outlet, box)
        self.next_view_x += width + 15
        return box

    def table(self, source, outlet, name, columns, rows):
        width, height = table_size(columns, rows)
        box = self.p.add("jit.cellblock", "", self.next_view_x, self.VIEWS, width, height, varname=name,
                         colwidth=70, rowheight=20)
        self.p.connect(source, outlet, box)
        self.next_view_x += width + 15
        return box

    def drawing(self, name, meshes):
        """A jit.world of `name` rendering the meshes (source, outlet, coerce text or None, mesh
        attributes) into a view."""
        self.next_x[self.MESHES] = max(self.next_x[self.MESHES], self.next_view_x)
        world = self.between(f"jit.world {name} @output_matrix 1 @dim 320 240 @enable 1", None, 0, self.MESHES)
        for source, outlet, coerce, attributes in meshes:
            if coerce:
                source, outlet = self.between(coerce, source, outlet), 0
            self.between(f"jit.gl.mesh @drawto {name} {attributes}", source, outlet, self.MESHES)
        return self.view(world, 0, name, (320, 240))


def help_file(objects, name, tabs):
    """The root patcher, hidden behind its tabs as the host's help files are, holding the name
    header, the tabs (the first shown), the starter script and the "?" tab."""
    width = max(700, max(tab.p.extent()[0] for _, tab in tabs) + 20)
    height = max(560, max(tab.p.extent()[1] for _, tab in tabs) + 20)
    top = Patcher(objects)
    top.add("jsui", "helpname.js", 10, 10, 300, 55, filename="helpname.js", parameter_enable=0)
    x = 10
    for k, (tab_name, tab) in enumerate(tabs):
        rect = [40, 106, width, height] if k == 0 else [0, 26, width, height]
        box = top.add("newobj", f"p {tab_name}", x, 85, patcher=tab.p.json(rect, tab=True),
                      varname="basic_tab" if k == 0 else f"{tab_name}_tab")
        x = top.right(box) + 15
    top.add("newobj", f"js helpstarter.js {name}", 10, 125)
    question = Patcher(objects)
    top.add("newobj", "p ?", 10, 165, patcher=question.json([0, 26, width, height], tab=True), varname="q_tab")
    document = top.json([40, 80, width, height + 26])
    document["showrootpatcherontab"] = 0
    document["showontab"] = 0
    return {"patcher": document}


# ---- the help patchers -----------------------------------------------------------------------------

IMAGE, MASK = ("image.png", True), ("mask.jxf", True)
PICTURE = (640, 480)


def single(objects, text, inputs, attributes, note, outputs, input_views=True):
    """A basic tab: the inputs through the object with its main attributes on attrui boxes, the
    results as `outputs(tab, object)` shows them, then views of the inputs."""
    tab = Tab(objects, note)
    matrices = tab.feed(inputs)
    obj = tab.object(text)
    tab.attributes(attributes, obj)
    outputs(tab, obj)
    if input_views:
        for k, ((file, _), matrix) in enumerate(zip(inputs, matrices)):
            dims = [int(d) for d in MATRIX_OF[file].split()[2:]]
            tab.view(matrix, 0, "input" if len(inputs) == 1 else f"input{k + 1}", dims, smallest=(160, 120))
    return tab


def modes(objects, texts, inputs, note, dims):
    """One box per text, all fed the same inputs, side by side, each with a view of its first
    outlet below it."""
    tab = Tab(objects, note)
    tab.feed(inputs)
    for k, text in enumerate(texts):
        obj = tab.object(text, tab.next_view_x)
        tab.view(obj, 0, f"out{k + 1}", dims)
        tab.next_view_x = max(tab.next_view_x, tab.p.right(obj) + 15)
    return tab


def help_patchers(objects):
    helps = {}

    def add(name, *tabs):
        helps[name] = help_file(objects, name, list(tabs))

    pixels = fit(*PICTURE)
    grid = fit(160, 120)

    add("vepo.jit.cellcoords",
        ("basic", single(objects, "vepo.jit.cellcoords", [MASK], [("plane", [0]), ("out_mode", [0])],
                         "The column and row of every marked cell (255) of the mask, row by row, as a cell list: "
                         "its first entries in the table, all of them drawn. The chain tab feeds it to keepcell.",
                         lambda t, o: (t.table(o, 0, "cells", 50766, 1),
                                       t.drawing("cellcoords", [(o, 0, None, f"@draw_mode points {pixels}")])))),
        ("chain", cell_chain(objects)))
    add("vepo.jit.cellminmax",
        ("basic", single(objects, "vepo.jit.cellminmax", [MASK], [("mode", [0])],
                         "The first and the last set cell of every column (mode 0) or row (mode 1): row 0 of the "
                         "output holds the first cells, row 1 the last; drawn, they trace the region's edges.",
                         lambda t, o: (t.table(o, 0, "firstlast", 640, 2),
                                       t.drawing("cellminmax", [(o, 0, None, f"@draw_mode points {pixels}")])))))
    add("vepo.jit.colormap",
        ("basic", single(objects, "vepo.jit.colormap", [IMAGE], [("mode", [0])],
                         "A 256-entry colour table, one entry per luma level, left to right: the average colour of the "
                         "picture's cells of that level (mode 0) or the first one met.",
                         lambda t, o: (t.view(o, 0, "table", (256, 1)),))))
    add("vepo.jit.contourmap",
        ("basic", single(objects, "vepo.jit.contourmap @levels 8", [("heightfield.jxf", True)],
                         [("levels", [8]), ("mode", [0])],
                         "Contour segments of a height grid (x, y, height), two points (x, y, level) each, drawn as "
                         "lines. The chain tab widens them into quads with line2quad.",
                         lambda t, o: (t.drawing("contourmap", [(o, 0, None, f"@draw_mode lines {grid}")]),))),
        ("chain", contour_chain(objects)))
    tangents = [("tangent-x.jxf", True), ("tangent-y.jxf", False)]
    add("vepo.jit.crossproduct",
        ("basic", single(objects, "vepo.jit.crossproduct", tangents, [("normalize", [0, 0])],
                         "The tangents of a surface along x and along y: their cross product, cell by cell, is its "
                         "normal (x, y, z shown as the view shows 3 planes: alpha, red, green).",
                         lambda t, o: (t.view(o, 0, "product", (160, 120)),))),
        ("normalize", modes(objects, [f"vepo.jit.crossproduct @normalize {a} {b}" for a, b in ((1, 0), (0, 1), (1, 1))],
                            tangents, "normalize: the left input, the right input or both made unit length first.",
                            (160, 120))))
    add("vepo.jit.distance",
        ("basic", single(objects, "vepo.jit.distance", [("sites.jxf", True)], [("mode", [2])],
                         "City-block distance to the nearest zero cell (four sites): along rows (mode 0), columns (1) "
                         "or over the plane (2); brighter is farther.",
                         lambda t, o: (t.view(o, 0, "distance", SITES),))),
        ("modes", modes(objects, [f"vepo.jit.distance @mode {m}" for m in range(2)], [("sites.jxf", True)],
                        "mode 0 measures along rows only, 1 along columns only.", SITES)))
    add("vepo.jit.keepcell", ("basic", cell_chain(objects)))
    add("vepo.jit.kmeans",
        ("basic", single(objects, "vepo.jit.kmeans @dimmode 1 @clusters 3", [("points.jxf", True)],
                         [("clusters", [3]), ("dimmode", [1])],
                         "600 points in 3-D, one per row (dimmode 1), grouped into three clusters: the points (white) "
                         "and the centres (red) drawn, the centres and every point's cluster listed.",
                         lambda t, o: (t.drawing("kmeans", [(o, 0, "jit.coerce 3 float32", "@draw_mode points @point_size 2 "
                                                                                            "@scale 0.12 0.12 0.12"),
                                                            (o, 1, "jit.coerce 3 float32", "@draw_mode points @point_size 8 "
                                                                                            "@color 1 0.2 0.2 1 "
                                                                                            "@scale 0.12 0.12 0.12")]),
                                       t.table(o, 1, "centres", 3, 3), t.table(o, 2, "clusters", 1, 600)),
                         input_views=False)))
    add("vepo.jit.line2quad",
        ("basic", single(objects, "vepo.jit.line2quad @scale 0.4 1.", [("segments.jxf", True)],
                         [("scale", [0.4, 1.0]), ("mode", [0])],
                         "Every row's segment (contour lines here) widened into a quad, drawn filled; the texture "
                         "coordinates of its four corners listed.",
                         lambda t, o: (t.drawing("line2quad", [(o, 0, None, f"@draw_mode quads {grid}")]),
                                       t.table(o, 1, "texcoords", 4, 5063)),
                         input_views=False)))
    add("vepo.jit.quicksort",
        ("basic", single(objects, "vepo.jit.quicksort @summode 1", [IMAGE], [("summode", [1]), ("planemode", [1])],
                         "Every row sorted by the sum of its cells' planes (summode 1).",
                         lambda t, o: (t.view(o, 0, "sorted", PICTURE),))),
        ("partial", modes(objects, ["vepo.jit.quicksort @summode 1 @recursions 1", "vepo.jit.quicksort @summode 1 @iterations 2",
                                    "vepo.jit.quicksort @summode 1 @splitpoint 0 @recursions 2"], [IMAGE],
                          "Partial sorts: a depth limit, a limit on partitioning steps, a first pivot.", (240, 180))))
    add("vepo.jit.sift",
        ("basic", single(objects, "vepo.jit.sift", [IMAGE, ("columns.jxf", False)], [("siftdim", [0]), ("siftplane", [0])],
                         "The columns whose mask entry is marked (every other band of 12), packed together: half as "
                         "wide as the picture.",
                         lambda t, o: (t.view(o, 0, "sifted", (324, 480), smallest=(160, 240)),))))
    add("vepo.jit.svd",
        ("basic", single(objects, "vepo.jit.svd", [("points.jxf", True)], [],
                         "A = U diag(W) V-transposed for 600 points in 3-D, one per row: the singular values W, largest "
                         "first, say how far the points reach along each of V's columns.",
                         lambda t, o: (t.table(o, 1, "W", 3, 1), t.table(o, 2, "V", 3, 3), t.table(o, 0, "U", 3, 600),
                                       t.drawing("svd", [(t.matrices[0], 0, "jit.coerce 3 float32",
                                                          "@draw_mode points @point_size 2 @scale 0.12 0.12 0.12")])),
                         input_views=False)))
    cube_inputs = [("cube.jxf", True), ("framemap.jxf", False)]
    add("vepo.jit.timecube",
        ("basic", timecube_basic(objects, cube_inputs)),
        ("modes", modes(objects, [f"vepo.jit.timecube @mode {m}" for m in range(3)], cube_inputs,
                        "mode 0 bands of rows, 1 bands of columns, 2 cells by the frame map.", CUBE[:2])),
        ("camera", camera_recipe(objects)))
    add("ordo.savebang", ("basic", savebang(objects)))
    return helps


def timecube_basic(objects, inputs):
    tab = single(objects, "vepo.jit.timecube @mode 2", inputs, [("mode", [2]), ("sync", [0])],
                 "One frame composed from a cube of eight frames (a disc crossing, a bar turning), each cell from the "
                 "frame the map names: rings from the first frame at the centre to the last at the corners.",
                 lambda t, o: (t.view(o, 0, "frame", CUBE[:2]),), input_views=False)
    tab.view(tab.matrices[0], 0, "cube", CUBE[:2], smallest=(160, 120))
    # The frame map holds frame numbers, 0 to 7: brightened so that the view shows them.
    tab.view(tab.between("jit.op @op * @val 32", tab.matrices[1]), 0, "framemap", CUBE[:2], smallest=(160, 120))
    return tab


def camera_recipe(objects):
    """How a patch fills the cube from a camera, in comments: the objects need a camera and the
    host's scheduler, which the headless run has neither of."""
    tab = Tab(objects, "Filling the cube from a camera or a movie, frame after frame, with the host's own objects:", 1)
    steps = [
        "1. jit.grab (a camera) or jit.movie (a file), banged by a qmetro, gives frames of 96 x 72 "
        "(@dim 96 72, or a jit.matrix 4 char 96 72 between).",
        "2. A counter 0 7 counts the frames; each count sends \"dstdimstart 0 0 $1, dstdimend 95 71 $1\" to a "
        "jit.matrix cube 4 char 96 72 8 @usedstdim 1, which copies the frame into that slice of the cube.",
        "3. Bang the cube into vepo.jit.timecube; with @sync set to the count plus one the newest frame "
        "stays in the first band.",
    ]
    for k, step in enumerate(steps):
        tab.p.comment(step, 10, 160 + 60 * k, 620, lines=2)
    return tab


def cell_chain(objects):
    """cellcoords into keepcell: the picture kept only where the mask is marked."""
    tab = Tab(objects, "cellcoords lists the marked cells of the mask; keepcell keeps the picture's cells on that list "
                       "and clears the others.")
    image, mask = tab.feed([IMAGE, ("mask.jxf", False)])
    cells = tab.object("vepo.jit.cellcoords", 250, [mask])
    keep = tab.between("vepo.jit.keepcell", None)
    tab.p.connect(tab.modes[0], 0, keep)
    tab.p.connect(tab.modes[1], 0, keep)
    tab.p.connect(image, 0, keep, 0)
    tab.p.connect(cells, 0, keep, 1)
    tab.view(keep, 0, "kept", PICTURE)
    tab.table(cells, 0, "cells", 50766, 1)
    tab.view(image, 0, "input1", PICTURE, smallest=(160, 120))
    tab.view(mask, 0, "input2", PICTURE, smallest=(160, 120))
    return tab


def contour_chain(objects):
    """contourmap into line2quad: each segment as one row, widened, drawn."""
    tab = Tab(objects, "jit.scanwrap puts each segment (two points) on a row of its own for line2quad, which widens it "
                       "into a quad.")
    (field,) = tab.feed([("heightfield.jxf", True)])
    contours = tab.object("vepo.jit.contourmap @levels 8")
    wrap = tab.p.add("newobj", "jit.scanwrap @dim 2 5063", tab.p.right(contours) + 15, Tab.SECOND)
    tab.p.connect(contours, 0, wrap)
    quads = tab.between("vepo.jit.line2quad @scale 0.4 1.", wrap)
    tab.table(quads, 1, "texcoords", 4, 5063)
    tab.drawing("chain", [(quads, 0, None, f"@draw_mode quads @color 0.4 0.8 1 1 {fit(160, 120)}"),
                          (contours, 0, None, f"@draw_mode lines {fit(160, 120)}")])
    return tab


def savebang(objects):
    tab = Tab(objects, "Save this patcher (File > Save): ordo.savebang bangs, the button flashes and the console shows "
                       "\"saved: bang\".")
    save = tab.p.add("newobj", "ordo.savebang", 10, Tab.LOAD)
    button = tab.p.add("button", "", 10, Tab.TRIGGER + 10, 24, 24)
    printer = tab.p.add("newobj", "print saved", 10, Tab.MATRICES)
    tab.p.connect(save, 0, button)
    tab.p.connect(button, 0, printer)
    return tab


# ---- the overview ----------------------------------------------------------------------------------

def overview(objects):
    """Every object with its digest by family; clicking a name opens its help patcher, as the host
    opens one from "help NAME" sent to pcontrol."""
    p = Patcher(objects)
    p.comment("vepo", 10, 10, size=24)
    p.comment("Jitter matrix operators and a save notification. Click a name to open its help patcher.", 10, 48, 640)
    y = 90
    names = []
    for family in sorted({o["family"] for o in objects.values()}):
        p.comment(family, 10, y, size=16)
        y += 30
        for name in sorted(n for n, o in objects.items() if o["family"] == family):
            names.append(p.add("message", name, 20, y, 170))
            p.comment(objects[name]["digest"], 200, y, 600)
            y += 30
        y += 10
    prepend = p.add("newobj", "prepend help", 20, y + 10)
    control = p.add("newobj", "pcontrol", 20, y + 45)
    for box in names:
        p.connect(box, 0, prepend)
    p.connect(prepend, 0, control)
    width, height = p.extent()
    return {"patcher": p.json([40, 80, width + 20, height + 20])}


# ---- writing ---------------------------------------------------------------------------------------

def write(path, document):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        json.dump(document, f, indent="\t")
        f.write("\n")


def generate(binary, root):
    objects = read_objects(binary)
    for name, document in help_patchers(objects).items():
        write(os.path.join(root, "help", name + ".maxhelp"), document)
    write(os.path.join(root, "extras", "vepo-overview.maxpat"), overview(objects))
    write_media(binary, os.path.join(root, "media"))


def compare(binary):
    """The generated files that differ from the repository's, or are missing on either side."""
    with tempfile.TemporaryDirectory() as fresh:
        generate(binary, fresh)
        differences = []
        for folder in ("help", "extras", "media"):
            made, kept = set(os.listdir(os.path.join(fresh, folder))), set(os.listdir(os.path.join(ROOT, folder)))
            differences += [f"{folder}/{f}: not generated" for f in sorted(kept - made)]
            differences += [f"{folder}/{f}: generated, not in the repository" for f in sorted(made - kept)]
            differences += [f"{folder}/{f}: differs from what the generator makes" for f in sorted(made & kept)
                            if not filecmp.cmp(os.path.join(fresh, folder, f), os.path.join(ROOT, folder, f), shallow=False)]
        return differences


def main():
    args = sys.argv[1:]
    root, check = ROOT, False
    if args[:1] == ["--compare"]:
        check, args = True, args[1:]
    elif args[:1] == ["--into"] and len(args) > 1:
        root, args = args[1], args[2:]
    binary = args[0] if args else os.path.join(ROOT, "build", "bin", "vepo")
    if not check:
        return generate(binary, root)
    differences = compare(binary)
    for line in differences:
        print(line, file=sys.stderr)
    if differences:
        sys.exit(f"{len(differences)} generated file(s) differ: run python3 tools/help/make_help.py")


if __name__ == "__main__":
    main()
