#!/usr/bin/env python3
"""Runs every benchmark program and prints one table: operator, work, worker count, our time, the
host's peak bytes, floor or peer, ratio (our time over theirs), target, and the speed-up over one
worker.

Every program runs at 1 worker and at all workers (--workers N, default every processor), its
floors on as many workers as the operators. Times are wall-clock (real) time per iteration, since
CPU time would count only the calling thread. Peak bytes are the most bytes the host held at once
in matrix data and jit_getbytes blocks while the operator's benchmark ran: its inputs, outputs,
internal matrices and scratch memory, with whatever else the program keeps in the host.

Each program runs with repetitions interleaved at random, so that a burst of load on a shared
machine falls on every variant alike; times are the medians of the repetitions. Each
program runs several times (--runs): a row's ratio is the median of the runs' ratios, and its
times the medians of the runs' times, so that one run under a burst of load does not set it. A
floor measured in several forms (scalar, avx2) counts at its fastest. A benchmark whose check of
the operator's result failed shows its error instead of a time, and the script exits with
status 1.

    python3 bench/report.py [--build build] [--runs 3] [--repetitions 5] [--min-time 0.05]
                            [--workers N]
"""
import argparse
import json
import os
import pathlib
import subprocess
import sys

# (program, operator, work, ours, reference, target): `reference` is a benchmark name, or a
# prefix followed by "/form:" whose fastest form counts; the target bounds ours / reference.
ROWS = [
    ("cells", "cellcoords", "1920x1080 char4, 10% marked", "BM_CellCoords", "BM_FloorCellCoords/form:", 1.5),
    ("cells", "keepcell", "1920x1080 char4, 10% listed", "BM_KeepCell", "BM_FloorKeepCell/form:", 1.5),
    ("cells", "sift", "1920x1080 char4, half the columns", "BM_SiftHalfTheColumns", "BM_FloorSiftHalfTheColumns/form:", 1.5),
    ("cells", "cellminmax columns", "1920x1080 char4, 10% set", "BM_CellMinMax/rows:0/mask:0", "BM_FloorCellMinMax/rows:0/mask:0/form:", 1.5),
    ("cells", "cellminmax rows", "1920x1080 char4, 10% set", "BM_CellMinMax/rows:1/mask:0", "BM_FloorCellMinMax/rows:1/mask:0/form:", 1.5),
    ("cells", "cellminmax columns", "1920x1080 char1 mask, 10% set", "BM_CellMinMax/rows:0/mask:1", "BM_FloorCellMinMax/rows:0/mask:1/form:", 1.5),
    ("cells", "cellminmax rows", "1920x1080 char1 mask, 10% set", "BM_CellMinMax/rows:1/mask:1", "BM_FloorCellMinMax/rows:1/mask:1/form:", 1.5),
    ("crossproduct", "crossproduct 0 0", "1920x1080 float32 x3", "BM_CrossProduct/left:0/right:0", "BM_MemoryFloor/form:", 1.5),
    ("crossproduct", "crossproduct 1 0", "1920x1080 float32 x3", "BM_CrossProduct/left:1/right:0", "BM_MemoryFloor/form:", 1.5),
    ("crossproduct", "crossproduct 0 1", "1920x1080 float32 x3", "BM_CrossProduct/left:0/right:1", "BM_MemoryFloor/form:", 1.5),
    ("crossproduct", "crossproduct 1 1", "1920x1080 float32 x3", "BM_CrossProduct/left:1/right:1", "BM_MemoryFloor/form:", 1.5),
    ("timecube", "timecube row bands", "640x480x64 char4", "BM_RowBands", "BM_GatherRowBands/form:", None),
    ("timecube", "timecube column bands", "640x480x64 char4", "BM_ColumnBands", "BM_GatherColumnBands/form:", 1.2),
    ("timecube", "timecube char map", "640x480x64, radial map", "BM_CharMap", "BM_GatherCharMap/form:", 1.2),
    ("timecube", "timecube long map", "640x480x64, radial map", "BM_LongMap", "BM_GatherLongMap/form:", 1.2),
    ("timecube", "timecube row map", "640x480x64, a frame a row", "BM_RowMap", "BM_GatherRowMap/form:", 1.2),
    ("timecube", "timecube random map", "640x480x64, random frames", "BM_NoiseMap", "BM_GatherNoiseMap/form:", 1.2),
    ("colormap", "colormap 0 vs calcHist", "1920x1080 char4 / char1", "BM_Colormap/mode:0", "BM_OpenCvCalcHist", 1.0),
    ("colormap", "colormap 1", "1920x1080 char4", "BM_Colormap/mode:1", "BM_MemoryFloor/form:", 3.0),
    ("contourmap", "contourmap crossed", "512x512, 10 levels", "BM_ContourMap/crossed:1", "BM_ReadEveryHeightOnce/form:", None),
    ("contourmap", "contourmap uncrossed", "512x512, 10 levels", "BM_ContourMap/crossed:0", "BM_ReadEveryHeightOnce/form:", None),
    ("line2quad", "line2quad planar", "100,000 segments", "BM_Line2Quad/spatial:0", "BM_MemoryFloor/form:", None),
    ("line2quad", "line2quad spatial", "100,000 segments", "BM_Line2Quad/spatial:1", "BM_MemoryFloor/form:", 2.0),
    ("kmeans", "kmeans vs fused Lloyd", "100,000 x 3, k 8, 2 passes", "BM_KMeans", "BM_FusedLloyd", 1.5),
    ("kmeans", "kmeans vs plain Lloyd", "100,000 x 3, k 8, 2 passes", "BM_KMeans", "BM_PlainLloyd", None),
    ("svd", "svd vs sgesvd, thin U", "64 x 64", "BM_Svd/cols:64/rows:64", "BM_LapackSgesvdThinU/cols:64/rows:64", None),
    ("svd", "svd vs sgesdd, thin U", "64 x 64", "BM_Svd/cols:64/rows:64", "BM_LapackSgesdd/cols:64/rows:64", None),
    ("svd", "svd vs sgesvd, thin U", "256 x 256", "BM_Svd/cols:256/rows:256", "BM_LapackSgesvdThinU/cols:256/rows:256", None),
    ("svd", "svd vs sgesdd, thin U", "256 x 256", "BM_Svd/cols:256/rows:256", "BM_LapackSgesdd/cols:256/rows:256", None),
    ("svd", "svd vs sgesvd, thin U", "512 x 512", "BM_Svd/cols:512/rows:512", "BM_LapackSgesvdThinU/cols:512/rows:512", None),
    ("svd", "svd vs sgesdd, thin U", "512 x 512", "BM_Svd/cols:512/rows:512", "BM_LapackSgesdd/cols:512/rows:512", None),
    ("svd", "svd vs sgesvd, thin U", "64 cols x 1024 rows", "BM_Svd/cols:64/rows:1024", "BM_LapackSgesvdThinU/cols:64/rows:1024", None),
    ("svd", "svd vs sgesdd, thin U", "64 cols x 1024 rows", "BM_Svd/cols:64/rows:1024", "BM_LapackSgesdd/cols:64/rows:1024", None),
    ("quicksort", "quicksort vs std::sort", "1080 rows of 1920 float32", "BM_QuicksortRows/limited:0", "BM_StdSortRows", 1 / 3),
    ("quicksort", "quicksort vs radix floor", "1080 rows of 1920 float32", "BM_QuicksortRows/limited:0", "BM_RadixSortRows", 1.5),
    ("quicksort", "quicksort limited", "1080 rows of 1920 float32", "BM_QuicksortRows/limited:1", "BM_StdSortRows", None),
    ("distance", "distance 0", "1920x1080 char", "BM_Distance/mode:0", "BM_MemoryFloor/form:", None),
    ("distance", "distance 1", "1920x1080 char", "BM_Distance/mode:1", "BM_MemoryFloor/form:", None),
    ("distance", "distance 2", "1920x1080 char", "BM_Distance/mode:2", "BM_MemoryFloor/form:", None),
    ("distance", "distance 2 vs OpenCV L1", "1920x1080 char", "BM_Distance/mode:2", "BM_OpenCvDistanceL1", None),
]

# What the table cannot say, printed under it.
# The speed-up over one worker wanted at N workers: SCALING x N, where the floor scales as far.
SCALING = 0.7

NOTES = [
    "svd: ours is defined to the last bit (every value rounded to float when stored, every sum in "
    "increasing order), so it keeps the Householder reduction one vector update at a time and "
    "carries U and V through the QR sweeps rotation by rotation. sgesdd reduces in blocks with "
    "matrix products and finds the vectors by divide and conquer, sgesvd blocks its reduction "
    "too; neither gives the same bits from one build or processor to the next. That fixed order "
    "is what the ratio against sgesdd costs; the peers compute the same thin U and whole V.",
    "Workers: each operator stays on the calling thread below a size measured where handing the "
    "work to the pool cost more than it saved (the figure and its measurement beside the constant "
    "in the operator's source). Measured on a shared 15-core machine under a load average of 10 to "
    "21, a hand-off cost 50 us at 4 workers and 120-130 us at 15 (1-4 us at 4 workers when idle), "
    "so at these benchmarks' sizes cellcoords (below 2^23 cells), keepcell (2^18 list entries), "
    "sift (8 MB of output), timecube (2^20 to 2^22 cells), line2quad (2^17 segments) and kmeans "
    "(4M distance terms a pass) run on one worker, and their speed-up is about 1. svd stays on one "
    "thread at every size: a split that keeps its bits needs two hand-offs a QR sweep for about "
    "70 us of work (512 x 512: 1.8-2.5x slower at 4 workers). cellminmax stays on one thread: a "
    "1080p frame takes 2-8 us. distance splits its row pass only: its column pass split in blocks "
    "of columns was 2-3x slower at every size (one worker streams it at about 55 GB/s). colormap "
    "mode 1 stays on one thread (0.18 ms alone, 0.16-0.48 ms handed off). The memory floors "
    "themselves scaled 2.2-2.3x on that machine, which bounds every memory-bound row.",
]

UNIT_TO_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}


def run_json(command):
    out = subprocess.run(command, check=False, capture_output=True, text=True)
    return json.loads(out.stdout)["benchmarks"] if out.stdout else []


def run_program(path, workers, repetitions, min_time):
    """Median real time (ms), label, peak bytes and error of every benchmark the program runs."""
    base = [str(path), f"--workers={workers}", "--benchmark_format=json"]
    results = {}
    for b in run_json(base + [f"--benchmark_repetitions={repetitions}",
                              "--benchmark_enable_random_interleaving=true",
                              f"--benchmark_min_time={min_time}"]):
        name = b.get("run_name", b["name"])
        entry = results.setdefault(name, {"times": [], "label": b.get("label", ""), "error": None,
                                          "peak": None})
        if b.get("error_occurred"):
            entry["error"] = b.get("error_message", "error")
        elif b.get("run_type") == "iteration":
            entry["times"].append(b["real_time"] * UNIT_TO_MS[b["time_unit"]])
    for entry in results.values():
        times = sorted(entry["times"])
        entry["ms"] = times[len(times) // 2] if times else None
    # Google Benchmark 1.7 leaves the memory figure of repeated runs unfilled (any value at all)
    # for some repetitions, so the peaks come from one short run without repetitions.
    for b in run_json(base + ["--benchmark_min_time=0.01"]):
        entry = results.get(b.get("run_name", b["name"]))
        if entry is not None and "max_bytes_used" in b:
            entry["peak"] = b["max_bytes_used"]
    return results


def pick(results, reference):
    """The named benchmark, or the fastest form of a floor given by its prefix."""
    if not reference.endswith("/form:"):
        return results.get(reference)
    forms = [e for n, e in results.items() if n.startswith(reference) and e["ms"] is not None]
    return min(forms, key=lambda e: e["ms"]) if forms else None


def median(values):
    values = sorted(v for v in values if v is not None)
    return values[len(values) // 2] if values else None


def show(ms):
    return "—" if ms is None else (f"{ms:.3f} ms" if ms < 10 else f"{ms:.1f} ms")


def show_bytes(n):
    if n is None:
        return "—"
    for unit, size in (("GB", 1 << 30), ("MB", 1 << 20), ("KB", 1 << 10)):
        if n >= size:
            return f"{n / size:.1f} {unit}"
    return f"{n} B"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--min-time", type=float, default=0.05)
    parser.add_argument("--workers", type=int, default=min(os.cpu_count() or 1, 64),
                        help="the all-workers count (default: every processor)")
    args = parser.parse_args()
    bin_dir = pathlib.Path(args.build) / "bin"
    counts = sorted({1, args.workers})
    programs = {}
    for program in dict.fromkeys(row[0] for row in ROWS):
        path = bin_dir / f"bench_{program}"
        for workers in counts:
            programs[program, workers] = [run_program(path, workers, args.repetitions, args.min_time)
                                          for _ in range(args.runs)] if path.exists() else []
        print(f"ran bench_{program}", file=sys.stderr)

    header = ("operator", "work", "workers", "ours", "peak", "form", "floor or peer", "form",
              "ratio", "target", "vs 1 worker", "")
    lines = [header]
    failed = False
    for (program, operator, work, ours_name, reference, target), workers in (
            (row, w) for row in ROWS for w in counts):
        runs = [(results.get(ours_name), pick(results, reference))
                for results in programs[program, workers]]
        singles = [(results.get(ours_name), pick(results, reference)) for results in programs[program, 1]]
        single_ms = median(o["ms"] for o, _ in singles if o)
        floor_single_ms = median(t["ms"] for _, t in singles if t)
        ours, theirs = runs[-1] if runs else (None, None)
        peer = reference.removesuffix("/form:").removeprefix("BM_")
        errors = sorted({e["error"] for run in runs for e in run if e and e["error"]})
        failed |= bool(errors)
        ratio = median(o["ms"] / t["ms"] for o, t in runs if o and t and o["ms"] and t["ms"])
        if ours:
            ours = dict(ours, ms=median(o["ms"] for o, _ in runs if o))
        if theirs:
            theirs = dict(theirs, ms=median(t["ms"] for _, t in runs if t))
        verdict = ""
        if errors:
            verdict = "CHECK FAILED: " + "; ".join(errors)
        elif ratio is not None and target is not None:
            verdict = "met" if ratio <= target else "MISSED"
        elif theirs is None:
            verdict = "no peer on this machine"
        speedup = "—"
        if workers > 1 and ours and ours["ms"] and single_ms:
            speedup = f"{single_ms / ours['ms']:.2f}x"
            # At least 0.7 x the worker count faster than one worker, wherever the floor itself
            # scales that far.
            wanted = SCALING * workers
            floor_speedup = (floor_single_ms / theirs["ms"]
                             if theirs and theirs["ms"] and floor_single_ms else None)
            if floor_speedup is not None and floor_speedup >= wanted:
                scaled = "scaling met" if single_ms / ours["ms"] >= wanted else "scaling MISSED"
            else:
                scaled = ("floor scales " + (f"{floor_speedup:.2f}x" if floor_speedup else "—") +
                          f" < {wanted:.1f}x")
            verdict = f"{verdict}; {scaled}" if verdict else scaled
        peak = max((o["peak"] for o, _ in runs if o and o["peak"] is not None), default=None)
        lines.append((operator, work, str(workers), show(ours and ours["ms"]), show_bytes(peak),
                      ours["label"] if ours else "",
                      f"{peer} {show(theirs['ms'])}" if theirs else peer,
                      theirs["label"] if theirs else "",
                      "—" if ratio is None else f"{ratio:.2f}",
                      "—" if target is None else f"≤ {target:.2f}", speedup, verdict))
    widths = [max(len(line[i]) for line in lines) for i in range(len(header))]
    for i, line in enumerate(lines):
        print(" | ".join(cell.ljust(w) for cell, w in zip(line, widths)).rstrip())
        if i == 0:
            print("-|-".join("-" * w for w in widths))
    print("\nTimes are wall-clock medians. peak: the most bytes the host held at once in matrix data"
          "\nand jit_getbytes blocks while the operator's benchmark ran (inputs, outputs, internal"
          "\nmatrices, scratch, and what else the program keeps in the host). vs 1 worker: the"
          "\noperator's time at 1 worker over its time at this count.")
    for note in NOTES:
        print("\n" + note)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
