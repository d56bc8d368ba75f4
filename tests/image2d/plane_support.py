"""Fixtures and readers for the tests of the 2-D labelling, morphology and layer programs:
grey images of 1 to 16 bits written field by field, outputs read back through libtiff's
tiffcp (stack_test.Tiff), and the programs' printed lines as rows of numbers."""

import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "stack"))

from stack_test import Tiff, write_slice  # noqa: E402
from suite_test import run  # noqa: E402


def write_image(path, samples, bits=8):
    write_slice(path, np.asarray(samples), bits)
    return path


def number(text):
    return float(text) if "." in text else int(text)


def rows_of(result):
    """The printed lines as tuples of numbers."""
    return [tuple(number(t) for t in line.split("\t")) for line in result.text.splitlines()]


def run_on(case, name, samples, *args, bits=8, output=True):
    """Writes samples as in.tif, runs the program with in.tif, the arguments and out.tif (when
    output is set); returns (result, Tiff of the output or None)."""
    source = write_image(case.path("in.tif"), samples, bits)
    target = case.path("out.tif")
    result = run(name, source, *args, *([target] if output else []))
    image = Tiff(target) if output and result.status == 0 else None
    return result, image


def box_of(mask):
    """(xmin, ymin, xmax, ymax) of the true pixels."""
    ys, xs = np.nonzero(mask)
    return (int(xs.min()), int(ys.min()), int(xs.max()), int(ys.max()))
