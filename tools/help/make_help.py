#!/usr/bin/env python3
"""Writes the help patchers (help/NAME.maxhelp), the overview (extras/vepo-overview.maxpat) and
the inputs they read (media/) from the objects as a built vepo describes them.

    python3 tools/help/make_help.py [build/bin/vepo]

Digests and families come from `vepo info`, inlet and outlet counts from `vepo list`, the inputs
from `vepo demo`; each help patcher's examples are listed below. The files are written in the
host's patcher format, so that the host opens them as they are and `vepo patch` runs them."""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# The demo's inputs that the help patchers read, with the jit.matrix that holds each one.
MEDIA = {
    "image.png": "4 char 96 64",
    "mask.jxf": "1 char 96 64",
    "sites.jxf": "1 char 96 64",
    "columns.jxf": "4 char 96 1",
    "heightfield.jxf": "3 float32 64 48",
    "segments.jxf": "3 float32 2 2019",
    "tangent-x.jxf": "3 float32 64 48",
    "tangent-y.jxf": "3 float32 64 48",
    "cube.jxf": "4 char 64 48 8",
    "framemap.jxf": "1 char 64 48",
    "points.jxf": "1 float32 3 150",
}

# Host objects: inlets and outlets, as the host gives them.
HOST_COUNTS = {
    "loadbang": (1, 1), "button": (1, 1), "message": (2, 1), "print": (1, 0), "comment": (1, 0),
    "panel": (1, 0), "attrui": (1, 1), "jit.pwindow": (1, 2), "jit.matrix": (1, 2), "jit.scanwrap": (1, 2),
}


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
            box["outlettype"] = ["jit_matrix" if counts_of.startswith(("vepo.jit.", "jit.matrix")) and k < outlets - 1
                                 else "" for k in range(outlets)]
        box["patching_rect"] = [float(x), float(y), float(width or max(40, 7 * len(text) + 16)), float(height)]
        if text and maxclass != "attrui":
            box["text"] = text
        box.update(extra)
        self.boxes.append({"box": box})
        return box_id

    def comment(self, text, x, y, width=520, size=None, lines=1):
        extra = {"linecount": lines} if lines > 1 else {}
        if size:
            extra["fontsize"] = float(size)
        return self.add("comment", text, x, y, width, 20 * lines + (size or 12) - 12, **extra)

    def connect(self, source, outlet, destination, inlet=0):
        self.lines.append({"patchline": {"source": [source, outlet], "destination": [destination, inlet]}})

    def attrui(self, attribute, values, x, y, target):
        box_id = self.add("attrui", "", x, y, 160, attr=attribute, parameter_enable=1,
                          saved_attribute_attributes={"valueof": {"parameter_initial": values,
                                                                  "parameter_initial_enable": 1}})
        self.connect(box_id, 0, target, 0)
        return box_id

    def view(self, source, outlet, name, x, y, width=128, height=96):
        box_id = self.add("jit.pwindow", "", x, y, width, height, varname=name)
        self.connect(source, outlet, box_id)
        return box_id

    def title(self, name):
        self.comment(name, 10, 10, 520, size=24)
        self.comment(self.objects[name]["digest"], 10, 48)

    def json(self, tab=False):
        patcher = {"fileversion": 1, "rect": [40.0, 80.0, 720.0, 620.0], "default_fontsize": 12.0,
                   "default_fontname": "Arial", "gridsize": [15.0, 15.0], "boxes": self.boxes,
                   "lines": self.lines}
        if tab:
            patcher["showontab"] = 1
        return patcher


def feed(p, inputs, x, y):
    """Reads each (file, left) input into a jit.matrix at load and sends them as `vepo run` does:
    with right inputs, the left ones first with output off ("outputmode 0"), so that the right
    inlets take the left input's shape, then the right ones, then the left ones again with output
    on. Returns the jit.matrix ids and the two outputmode messages (None without right inputs),
    which the caller connects to the objects fed."""
    load = p.add("newobj", "loadbang", x, y)
    lefts = [k for k, (_, left) in enumerate(inputs) if left]
    rights = [k for k, (_, left) in enumerate(inputs) if not left]
    reads, matrices = [], []
    for k, (file, _) in enumerate(inputs):
        column = x + 220 * k
        verb = "importmovie" if file.endswith(".png") else "read"
        reads.append(p.add("message", f"{verb} {file}", column, y + 60))
        matrices.append(p.add("newobj", f"jit.matrix {MEDIA[file]}", column, y + 90))
        p.connect(reads[-1], 0, matrices[-1])
    modes = None
    events = list(reads)
    if rights:
        modes = (p.add("message", "outputmode 0", x + 220, y + 30), p.add("message", "outputmode 1", x + 330, y + 30))
        p.comment("the left input first with output off, so that the right inlets take its shape", x + 220, y, 440)
        events += [modes[0], *(matrices[k] for k in lefts + rights), modes[1]]
    events += [matrices[k] for k in lefts]
    # A trigger fires right to left: the first event on its rightmost outlet.
    trigger = p.add("newobj", "t" + " b" * len(events), x, y + 30)
    p.connect(load, 0, trigger)
    for position, target in enumerate(events):
        p.connect(trigger, len(events) - 1 - position, target)
    return matrices, modes


def connect_modes(p, modes, obj):
    if modes:
        p.connect(modes[0], 0, obj)
        p.connect(modes[1], 0, obj)


def example(objects, name, box_text, inputs, outputs, attributes=(), note="", views_of_inputs=True,
            tab_title=None):
    """One tab: the inputs through jit.matrix, the object with attrui boxes for `attributes`
    (name, value list), views of the inputs and of the outlets `outputs` lists as
    (outlet, "view" or "print", label)."""
    p = Patcher(objects)
    p.title(name)
    if tab_title:
        p.comment(tab_title, 10, 70)
    if note:
        p.comment(note, 10, 90, 640, lines=2)
    y = 140
    matrices, modes = feed(p, inputs, 10, y)
    box_y = y + 240
    obj = p.add("newobj", box_text, 10, box_y)
    connect_modes(p, modes, obj)
    for k, matrix in enumerate(matrices):
        p.connect(matrix, 0, obj, k)
        if views_of_inputs:
            p.view(matrix, 0, "input" if len(matrices) == 1 else f"input{k + 1}", 10 + 220 * k, y + 120)
    for k, (attribute, values) in enumerate(attributes):
        p.attrui(attribute, values, 480, y + 60 + 30 * k, obj)
    for k, (outlet, kind, label) in enumerate(outputs):
        column = 10 + 220 * k
        if kind == "view":
            p.view(obj, outlet, label, column, box_y + 40)
        else:
            printer = p.add("newobj", f"print {label}", column, box_y + 40)
            p.connect(obj, outlet, printer)
    return p, obj


def help_file(objects, name, tabs):
    top = Patcher(objects)
    top.title(name)
    for k, (tab_name, tab) in enumerate(tabs):
        top.add("newobj", f"p {tab_name}", 10 + 90 * k, 80, patcher=tab.json(tab=True),
                varname=f"{tab_name}_tab")
    return {"patcher": top.json()}


def modes_tab(objects, name, texts, inputs, title, note=""):
    """One box per text, all fed the same inputs, each on a row of its own with a view of its first
    outlet beside it."""
    p = Patcher(objects)
    p.title(name)
    p.comment(title, 10, 70)
    if note:
        p.comment(note, 10, 90, 640, lines=2)
    matrices, modes = feed(p, inputs, 10, 140)
    for k, text in enumerate(texts):
        row = 290 + 110 * k
        obj = p.add("newobj", text, 10, row + 36)
        connect_modes(p, modes, obj)
        for inlet, matrix in enumerate(matrices):
            p.connect(matrix, 0, obj, inlet)
        p.view(obj, 0, f"out{k + 1}", 480, row)
    return p


def help_patchers(objects):
    image, mask = ("image.png", True), ("mask.jxf", True)
    helps = {}

    def single(name, text, inputs, outputs, attributes, note, more=()):
        basic, _ = example(objects, name, text, inputs, outputs, attributes, note)
        helps[name] = help_file(objects, name, [("basic", basic), *more])

    single("vepo.jit.cellcoords", "vepo.jit.cellcoords", [mask], [(0, "print", "cells")],
           [("plane", [0]), ("out_mode", [0])],
           "The column and row of every marked cell, as a cell list: see the chain tab for keepcell.",
           [("chain", cell_chain(objects, "vepo.jit.cellcoords"))])
    single("vepo.jit.cellminmax", "vepo.jit.cellminmax", [mask], [(0, "print", "firstlast")],
           [("mode", [0])], "The first and last set cell of every column (mode 0) or row (mode 1).")
    single("vepo.jit.colormap", "vepo.jit.colormap", [image], [(0, "view", "table")], [("mode", [0])],
           "A 256-entry colour table, one entry per luma level: the average colour (mode 0) or the first met.")
    single("vepo.jit.contourmap", "vepo.jit.contourmap @levels 8", [("heightfield.jxf", True)],
           [(0, "print", "segments")], [("levels", [8]), ("mode", [0])],
           "Contour segments of a height grid, two points (x, y, level) each: see the chain tab for line2quad.",
           [("chain", contour_chain(objects))])
    single("vepo.jit.crossproduct", "vepo.jit.crossproduct", [("tangent-x.jxf", True), ("tangent-y.jxf", False)],
           [(0, "view", "product")], [("normalize", [0, 0])],
           "The tangents of a surface along x and along y: their cross product is its normal.",
           [("normalize", modes_tab(objects, "vepo.jit.crossproduct",
                                    [f"vepo.jit.crossproduct @normalize {a} {b}" for a, b in ((0, 0), (1, 0), (0, 1), (1, 1))],
                                    [("tangent-x.jxf", True), ("tangent-y.jxf", False)],
                                    "normalize: the left input, the right input, both or neither made unit length first"))])
    single("vepo.jit.distance", "vepo.jit.distance", [("sites.jxf", True)], [(0, "view", "distance")], [("mode", [2])],
           "City-block distance to the nearest zero cell: along rows (mode 0), columns (1) or both (2).",
           [("modes", modes_tab(objects, "vepo.jit.distance", [f"vepo.jit.distance @mode {m}" for m in range(3)],
                                [("sites.jxf", True)], "mode 0 along rows, 1 along columns, 2 over the plane"))])
    helps["vepo.jit.keepcell"] = help_file(objects, "vepo.jit.keepcell",
                                           [("basic", cell_chain(objects, "vepo.jit.keepcell"))])
    single("vepo.jit.kmeans", "vepo.jit.kmeans @dimmode 1 @clusters 3", [("points.jxf", True)],
           [(0, "print", "points"), (1, "print", "centres"), (2, "print", "clusters")],
           [("clusters", [3]), ("dimmode", [1])], "Points in 3-D, one per row (dimmode 1), in three clusters.")
    single("vepo.jit.line2quad", "vepo.jit.line2quad @scale 0.4 1.", [("segments.jxf", True)],
           [(0, "print", "quads"), (1, "print", "texcoords")], [("scale", [0.4, 1.0]), ("mode", [0])],
           "Every row's segment widened into a quad with texture coordinates.")
    single("vepo.jit.quicksort", "vepo.jit.quicksort @summode 1", [image], [(0, "view", "sorted")],
           [("summode", [1]), ("planemode", [1])], "Every row sorted by the sum of its cells' planes (summode 1).",
           [("partial", modes_tab(objects, "vepo.jit.quicksort",
                                  ["vepo.jit.quicksort @summode 1 @recursions 1", "vepo.jit.quicksort @summode 1 @iterations 2",
                                   "vepo.jit.quicksort @summode 1 @splitpoint 0 @recursions 2"],
                                  [image], "partial sorts: a depth limit, a limit on partitioning steps, a first pivot"))])
    single("vepo.jit.sift", "vepo.jit.sift", [image, ("columns.jxf", False)], [(0, "view", "sifted")],
           [("siftdim", [0]), ("siftplane", [0])], "The columns whose mask entry is marked, packed together.")
    single("vepo.jit.svd", "vepo.jit.svd", [("points.jxf", True)],
           [(0, "print", "U"), (1, "print", "W"), (2, "print", "V")], [],
           "A = U diag(W) V-transposed, singular values largest first.")
    single("vepo.jit.timecube", "vepo.jit.timecube @mode 2", [("cube.jxf", True), ("framemap.jxf", False)],
           [(0, "view", "frame")], [("mode", [2]), ("sync", [0])],
           "One frame composed from a cube of frames, each cell from the frame the map names (mode 2).",
           [("modes", modes_tab(objects, "vepo.jit.timecube", [f"vepo.jit.timecube @mode {m}" for m in range(3)],
                                [("cube.jxf", True), ("framemap.jxf", False)],
                                "mode 0 bands of rows, 1 bands of columns, 2 cells by the frame map"))])
    helps["ordo.savebang"] = help_file(objects, "ordo.savebang", [("basic", savebang(objects))])
    return helps


def cell_chain(objects, name):
    """cellcoords into keepcell: the picture kept only where the mask is marked."""
    p = Patcher(objects)
    p.title(name)
    p.comment("cellcoords lists the marked cells of the mask; keepcell keeps the picture's cells on that list.", 10, 70)
    (image, coords_of), modes = feed(p, [("image.png", True), ("mask.jxf", False)], 10, 140)
    p.view(image, 0, "input1", 10, 260)
    p.view(coords_of, 0, "input2", 230, 260)
    cells = p.add("newobj", "vepo.jit.cellcoords", 230, 380)
    keep = p.add("newobj", "vepo.jit.keepcell", 10, 420)
    connect_modes(p, modes, keep)
    p.connect(coords_of, 0, cells)
    p.connect(image, 0, keep, 0)
    p.connect(cells, 0, keep, 1)
    printer = p.add("newobj", "print cells", 400, 420)
    p.connect(cells, 0, printer)
    p.view(keep, 0, "kept", 10, 460)
    return p


def contour_chain(objects):
    """contourmap into line2quad: each segment as one row, widened."""
    p = Patcher(objects)
    p.title("vepo.jit.contourmap")
    p.comment("jit.scanwrap puts each segment (two points) on a row of its own for line2quad.", 10, 70)
    (field,), _ = feed(p, [("heightfield.jxf", True)], 10, 140)
    contours = p.add("newobj", "vepo.jit.contourmap @levels 8", 10, 260)
    wrap = p.add("newobj", "jit.scanwrap @dim 2 2019", 10, 300)
    quads = p.add("newobj", "vepo.jit.line2quad @scale 0.4 1.", 10, 340)
    p.connect(field, 0, contours)
    p.connect(contours, 0, wrap)
    p.connect(wrap, 0, quads)
    printer = p.add("newobj", "print quads", 10, 380)
    p.connect(quads, 0, printer)
    return p


def savebang(objects):
    p = Patcher(objects)
    p.title("ordo.savebang")
    p.comment("Save this patcher (File > Save): the button flashes and the console shows \"saved: bang\".", 10, 70)
    save = p.add("newobj", "ordo.savebang", 10, 120)
    button = p.add("button", "", 10, 160, 24, 24)
    printer = p.add("newobj", "print saved", 10, 200)
    p.connect(save, 0, button)
    p.connect(button, 0, printer)
    return p


def overview(objects):
    p = Patcher(objects)
    p.comment("vepo", 10, 10, size=24)
    p.comment("Jitter matrix operators and a save notification; open an object's help for a running example.", 10, 48, 640)
    y = 90
    families = sorted({o["family"] for o in objects.values()})
    for family in families:
        p.comment(family, 10, y, size=16)
        y += 30
        for name in sorted(n for n, o in objects.items() if o["family"] == family):
            p.add("newobj", name, 20, y, 180)
            p.comment(objects[name]["digest"], 210, y, 500)
            y += 30
        y += 10
    return {"patcher": p.json()}


def write(path, document):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        json.dump(document, f, indent="\t")
        f.write("\n")


def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "bin", "vepo")
    objects = read_objects(binary)
    for name, document in help_patchers(objects).items():
        write(os.path.join(ROOT, "help", name + ".maxhelp"), document)
    write(os.path.join(ROOT, "extras", "vepo-overview.maxpat"), overview(objects))
    with tempfile.TemporaryDirectory() as demo:
        vepo(binary, "demo", demo)
        os.makedirs(os.path.join(ROOT, "media"), exist_ok=True)
        for file in MEDIA:
            shutil.copyfile(os.path.join(demo, file), os.path.join(ROOT, "media", file))


if __name__ == "__main__":
    main()
