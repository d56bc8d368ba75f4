#!/usr/bin/python3
"""Benchmark of the resampling programs: vol_reduce_average by 2.5 and vol_enlarge_trilinear
by 1.7 on a 512^3 16-bit stack (a smooth CT-like volume with noise, uncompressed slices),
beside scipy.ndimage.zoom(order=1) on the same volume in the same run.

Ours is the whole program run (reading the slices, resampling, writing the LZW slices), the
best wall-clock time of a few runs; scipy's is zoom alone on the volume already in memory
(the best of three runs for the reduction, one run for the long enlargement),
so the comparison favours scipy; ours runs on worker threads, and its CPU time is shown too.
Figures are input voxels per second, and the ratio."""

import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np
import tifffile
from scipy import ndimage

BIN = os.environ.get("SUITE_BIN", "@SUITE_BIN@")
SIZE = int(os.environ.get("RESAMPLE_SIZE", "512"))


def volume(size):
    rng = np.random.default_rng(7)
    z, y, x = np.ogrid[0:size, 0:size, 0:size]
    c = (size - 1) / 2
    r2 = ((x - c) ** 2 + (y - c) ** 2) / (0.42 * size) ** 2 + ((z - c) / (0.5 * size)) ** 2
    body = np.where(r2 < 1, 20000 + 15000 * np.cos(x / 17.0) * np.sin(y / 23.0 + z / 31.0), 1000)
    noise = rng.normal(0, 600, (size, size, size))
    return np.clip(body + noise, 0, 65535).astype(np.uint16)


def child_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def best_wall(runs, command, out):
    """The best wall-clock seconds of the runs, and the CPU seconds of that run."""
    best = None
    for _ in range(runs):
        shutil.rmtree(out, ignore_errors=True)
        os.mkdir(out)
        cpu = child_cpu()
        start = time.perf_counter()
        subprocess.run(command, check=True)
        elapsed = time.perf_counter() - start
        if best is None or elapsed < best[0]:
            best = (elapsed, child_cpu() - cpu)
    return best


def main():
    work = tempfile.mkdtemp(prefix="bench-resample-")
    try:
        data = volume(SIZE)
        stack = os.path.join(work, "stack")
        os.mkdir(stack)
        names = []
        for k in range(SIZE):
            name = "%04d.tif" % k
            tifffile.imwrite(os.path.join(stack, name), data[k])
            names.append(name)
        name_file = os.path.join(work, "names.txt")
        with open(name_file, "w") as f:
            f.write("".join(n + "\n" for n in names))
        os.sync()  # the stack is on disk before anything is timed
        voxels = float(SIZE) ** 3
        out = os.path.join(work, "out")
        print("resampling a %d^3 16-bit stack; input voxels per second (wall clock, best run); "
              "%d hardware threads" % (SIZE, os.cpu_count()))
        print("%-26s %12s %12s %8s" % ("", "ours", "scipy zoom", "ratio"))
        for label, program, factor, runs, scipy_factor in (
                ("reduce by 2.5", "vol_reduce_average", "2.5", 5, 1 / 2.5),
                ("enlarge by 1.7", "vol_enlarge_trilinear", "1.7", 2, 1.7)):
            ours, ours_cpu = best_wall(runs, [os.path.join(BIN, program), stack, name_file, factor, out], out)
            theirs = None
            for _ in range(3 if scipy_factor < 1 else 1):
                start = time.perf_counter()
                zoomed = ndimage.zoom(data, scipy_factor, order=1)
                elapsed = time.perf_counter() - start
                theirs = elapsed if theirs is None else min(theirs, elapsed)
                del zoomed
            print("%-26s %12.3g %12.3g %8.2f" % (label, voxels / ours, voxels / theirs, theirs / ours))
            print("%-26s %12.2f %12.2f" % ("  seconds", ours, theirs))
            print("%-26s %12.2f" % ("  CPU seconds (threads)", ours_cpu))
            sys.stdout.flush()
        print("target: ours at least 3 times scipy's figure")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
