"""Stacks for the tests of the measuring and resampling programs: a stack of slices (any depth
from 1 to 16 bits, written with stack_test's field-by-field writer) with a name file, and the
numbered slices a program wrote, read back through libtiff with stack_test.Tiff."""

import os

import numpy as np

from stack_test import Tiff, write_slice


def write_stack(directory, slices, bits=16, prefix="s"):
    """Writes the slices (2-D arrays, possibly of different sizes; bits one depth or one per
    slice) as prefix000.tif ... into directory and returns the path of a name file listing
    them in order."""
    os.makedirs(directory, exist_ok=True)
    names = []
    for i, samples in enumerate(slices):
        name = "%s%03d.tif" % (prefix, i)
        depth = bits[i] if isinstance(bits, (list, tuple)) else bits
        write_slice(os.path.join(directory, name), np.asarray(samples), depth)
        names.append(name)
    name_file = os.path.join(directory, prefix + "_names.txt")
    with open(name_file, "w") as f:
        f.write("".join(n + "\n" for n in names))
    return name_file


def read_numbered(directory):
    """The numbered output slices of a directory: (file names, bit depths, volume [z][y][x])."""
    names = sorted(n for n in os.listdir(directory) if n.endswith(".tif"))
    slices = [Tiff(os.path.join(directory, name)) for name in names]
    return names, [s.bits for s in slices], np.array([s.samples for s in slices])
