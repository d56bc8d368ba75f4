"""vol_object_bounds on stacks of mixed slice sizes and depths, against numpy."""

import os
import unittest

import numpy as np

from suite_test import SuiteCase, run
from stack_test import write_slice

USAGE = "usage : vol_object_bounds directory nameFile rangeList"


def numpy_box(volume, selected):
    z, y, x = np.nonzero(selected(volume))
    return [x.min(), y.min(), z.min(), x.max(), y.max(), z.max()]


class ObjectBounds(SuiteCase):
    def make_stack(self):
        """Four slices of different sizes and depths; returns the padded volume."""
        rng = np.random.default_rng(7)
        shapes = [(5, 9, 1), (12, 7, 4), (8, 11, 12), (3, 4, 16)]
        volume = np.zeros((len(shapes), 12, 11), dtype=np.int64)
        os.mkdir(self.path("stack"))
        for z, (h, w, bits) in enumerate(shapes):
            values = rng.integers(0, 1 << bits, size=(h, w))
            values[values == 3] = 2  # the value 3 only where placed below
            volume[z, :h, :w] = values
            write_slice(self.path("stack", "s%d.tif" % z), values, bits)
        return volume

    def box(self, *args):
        result = self.assertOk(run("vol_object_bounds", self.path("stack"), *args))
        return [int(v) for v in result.text.split("\t")]

    def test_boxes_against_numpy(self):
        volume = self.make_stack()
        cases = [
            ("1", lambda v: v == 1),
            ("5-9,4000-", lambda v: ((v >= 5) & (v <= 9)) | (v >= 4000)),
            ("-", lambda v: v >= 0),
            ("0", lambda v: v == 0),  # the padding of smaller slices counts as 0
            ("-2", lambda v: v <= 2),
        ]
        for text, selected in cases:
            with self.subTest(range_list=text):
                self.assertEqual(self.box("-", text), numpy_box(volume, selected))
        self.assertEqual(self.box("-", "0")[3:5], [10, 11])

    def test_single_voxel_and_list_order(self):
        volume = self.make_stack()
        write_slice(self.path("stack", "s2.tif"), np.where(np.arange(6 * 4).reshape(6, 4) == 9, 3, 0), 2)
        self.assertEqual(self.box("-", "3"), [1, 2, 2, 1, 2, 2])
        # z is the index in list order.
        self.assertEqual(self.box("-s2.tif s0.tif", "3"), [1, 2, 0, 1, 2, 0])

    def test_failures(self):
        self.make_stack()
        self.assertFails(run("vol_object_bounds", self.path("stack"), "-", "70000"),
                         "bad range list.")
        self.assertFails(run("vol_object_bounds", self.path("stack"), "-", "3"),
                         "no object area.")
        self.assertFails(run("vol_object_bounds", self.path("none"), "-", "3"),
                         self.path("none") + " : directory not open.")
        for args in ((), ("a", "b"), ("a", "b", "c", "d")):
            self.assertUsage("vol_object_bounds", USAGE, *args)


if __name__ == "__main__":
    unittest.main()
