"""Fixtures of the merging and comparison program tests: slice stacks written with tifffile
(uncompressed, the pixels after the directory), name-base-step lists, value scales, and
brute-force misfits; written slices are read back with stack_test.Tiff (through libtiff)."""

import os

import numpy as np
import tifffile

from stack_test import Tiff


def write_stack(directory, slices, names=None):
    """Writes each 2-D array (uint8 or uint16) as one slice; names default to 000.tif ...
    Returns the names."""
    os.makedirs(directory, exist_ok=True)
    names = names or ["%03d.tif" % i for i in range(len(slices))]
    for name, image in zip(names, slices):
        tifffile.imwrite(os.path.join(directory, name), np.asarray(image))
    return names


def write_nbs(path, rows):
    """A name-base-step list: rows of (name,) or (name, base, step)."""
    with open(path, "w") as f:
        for row in rows:
            f.write(" ".join(str(v) for v in row) + "\n")
    return path


def read_slice(path):
    """The samples of a slice as libtiff decodes them, at any bits per sample."""
    return Tiff(path).samples


def quantise(values, base, step, bits):
    """Values to samples: 0 at or below base, the top level at or above the top, otherwise
    the integer part of (v - base) / step + 0.5."""
    top_level = (1 << bits) - 1
    top = top_level * step + base
    values = np.asarray(values, dtype=np.float64)
    with np.errstate(divide="ignore", invalid="ignore"):
        levels = np.floor((values - base) / step + 0.5)
    return np.where(values <= base, 0, np.where(values >= top, top_level, levels)).astype(np.int64)


def scaled_stack(directory, nbs_path, rng, shape, smaller=True):
    """A random stack of `shape` (slices, rows, columns) whose later slices may be smaller and
    whose slices carry random scales in a name-base-step list. Returns the values [z][y][x]
    as the programs see them (a missing position counts as sample 0, its slice's base)."""
    n, h, w = shape
    values = np.zeros(shape)
    rows = []
    slices = []
    for z in range(n):
        hh = int(rng.integers(1, h + 1)) if smaller and z > 0 else h
        ww = int(rng.integers(1, w + 1)) if smaller and z > 0 else w
        samples = rng.integers(0, 60, (hh, ww)).astype(np.uint16)
        base, step = float(rng.integers(-5, 6)), float(rng.choice([1.0, 0.5, 2.0, -1.0]))
        full = np.zeros((h, w))
        full[:hh, :ww] = samples
        values[z] = full * step + base
        slices.append(samples)
        rows.append((base, step))
    names = write_stack(directory, slices)
    write_nbs(nbs_path, [(name, b, s) for name, (b, s) in zip(names, rows)])
    return values


def misfit_lines(a, b, box):
    """The misfit lines "Dx Dy Dz rms" of value volumes a and b [z][y][x] over the box
    (Dx1, Dy1, Dz1, Dx2, Dy2, Dz2), Dz outermost, as (dx, dy, dz, value) tuples."""
    x1, y1, z1, x2, y2, z2 = box
    out = []
    for dz in range(z1, z2 + 1):
        for dy in range(y1, y2 + 1):
            for dx in range(x1, x2 + 1):
                d = (dz, dy, dx)
                first = tuple(slice(max(0, di), min(ai, bi + di)) for di, ai, bi in zip(d, a.shape, b.shape))
                second = tuple(slice(max(0, -di), min(bi, ai - di)) for di, ai, bi in zip(d, a.shape, b.shape))
                diff = a[first] - b[second]
                out.append((dx, dy, dz, float(np.sqrt(np.mean(diff ** 2)))))
    return out


def parse_misfit_lines(text):
    rows = []
    for line in text.splitlines():
        dx, dy, dz, value = line.split("\t")
        rows.append((int(dx), int(dy), int(dz), float(value)))
    return rows


def full_box(a, b):
    """Every displacement with an overlap, for volumes [z][y][x]."""
    return [1 - b.shape[2], 1 - b.shape[1], 1 - b.shape[0],
            a.shape[2] - 1, a.shape[1] - 1, a.shape[0] - 1]
