"""The peer of bench/morph: scipy.ndimage.binary_erosion with iterations=10 and the six face
neighbours on the same object, built by the same formula. Prints the best wall-clock seconds
of `runs` runs and the number of surviving voxels."""

import sys
import time

import numpy as np
import scipy.ndimage as ndi

width, height, depth, layers, runs = (int(a) for a in sys.argv[1:6])


def benchmark_object():
    # An ellipsoid filling most of the volume, bored through by channels along z and along x.
    z, y, x = np.ogrid[:depth, :height, :width]
    cx, cy, cz = width / 2, height / 2, depth / 2
    inside = ((x - cx) / (0.47 * width)) ** 2 + ((y - cy) / (0.47 * height)) ** 2 + \
        ((z - cz) / (0.47 * depth)) ** 2 <= 1
    channel_z = ((x % 64) - 32) ** 2 + ((y % 64) - 32) ** 2 < 100
    channel_x = ((y % 48) - 24) ** 2 + ((z % 48) - 24) ** 2 < 49
    return inside & ~channel_z & ~channel_x


obj = benchmark_object()
cross = ndi.generate_binary_structure(3, 1)
best = None
for _ in range(runs):
    start = time.perf_counter()
    result = ndi.binary_erosion(obj, cross, iterations=layers)
    seconds = time.perf_counter() - start
    best = seconds if best is None else min(best, seconds)
print(best, int(result.sum()))
