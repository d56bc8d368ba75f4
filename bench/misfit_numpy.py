"""The numpy peer of bench/misfit: the misfit of two stacks over a box of displacements by an
in-memory FFT correlation, S(D) = sum a^2 [box 2] - 2 a*b + [box 1] b^2, each axis padded to
the smallest 5-smooth length that keeps the asked displacements free of wrap-around.

usage: misfit_numpy.py first.raw second.raw size range result.txt runs
The raw files hold size^3 little-endian uint16 samples [z][y][x]; prints the best wall-clock and CPU seconds and the length used."""

import sys
import time

import numpy as np


def smooth_length(n):
    while True:
        m = n
        for p in (2, 3, 5):
            while m % p == 0:
                m //= p
        if m == 1:
            return n
        n += 1


def misfit(a, b, reach):
    lengths = [smooth_length(max(sa, sb) + reach + 1) for sa, sb in zip(a.shape, b.shape)]
    fa, fb = np.fft.rfftn(a, lengths), np.fft.rfftn(b, lengths)
    fa2, fb2 = np.fft.rfftn(a * a, lengths), np.fft.rfftn(b * b, lengths)
    ga, gb = np.fft.rfftn(np.ones(a.shape), lengths), np.fft.rfftn(np.ones(b.shape), lengths)
    sums = np.fft.irfftn(fa2 * np.conj(gb) - 2 * fa * np.conj(fb) + ga * np.conj(fb2), lengths)
    shifts = np.arange(-reach, reach + 1)
    picked = sums[np.ix_(*[shifts % n for n in lengths])]
    overlaps = [np.minimum(sa, sb + shifts) - np.maximum(0, shifts) for sa, sb in zip(a.shape, b.shape)]
    count = overlaps[0][:, None, None] * overlaps[1][None, :, None] * overlaps[2][None, None, :]
    return np.sqrt(np.maximum(picked, 0) / count), lengths


def main():
    first, second, size, reach, result, runs = sys.argv[1:7]
    size, reach, runs = int(size), int(reach), int(runs)
    shape = (size, size, size)
    a = np.fromfile(first, dtype="<u2").reshape(shape).astype(np.float64)
    b = np.fromfile(second, dtype="<u2").reshape(shape).astype(np.float64)
    best = best_cpu = float("inf")
    for _ in range(runs):
        start, start_cpu = time.perf_counter(), time.process_time()
        values, lengths = misfit(a, b, reach)
        best = min(best, time.perf_counter() - start)
        best_cpu = min(best_cpu, time.process_time() - start_cpu)
    shifts = np.arange(-reach, reach + 1)
    with open(result, "w") as f:
        for k, dz in enumerate(shifts):
            for j, dy in enumerate(shifts):
                for i, dx in enumerate(shifts):
                    f.write("%d\t%d\t%d\t%f\n" % (dx, dy, dz, values[k, j, i]))
    print("%.3f %.3f %d" % (best, best_cpu, lengths[0]))


if __name__ == "__main__":
    main()
