"""vol_close_equal, vol_open_equal, vol_close_unequal and vol_open_unequal: the box lines and
the 1-bit result slices against scipy.ndimage's binary erosion and dilation with the six face
neighbours, and the edge cases and failures of the family."""

import os
import unittest

import numpy as np

from morph_fixtures import (blobs, box, check_huge_claim, dilate, erode, read_slice, read_stack,
                            run_limited, write_stack)
from suite_test import SuiteCase, run

USAGE = {
    "vol_close_equal": "usage : vol_close_equal orgDir nameFile rangeList layers {newDir}",
    "vol_open_equal": "usage : vol_open_equal orgDir nameFile rangeList layers {newDir}",
    "vol_close_unequal":
        "usage : vol_close_unequal orgDir nameFile rangeList dilation erosion {newDir}",
    "vol_open_unequal":
        "usage : vol_open_unequal orgDir nameFile rangeList erosion dilation {newDir}",
}


def expected_run(program, obj, counts):
    """The three box lines and the result (in the padded volume) scipy gives, with the
    margin; the stages work on the volume with the margin, outside it counting as
    background."""
    first, second = counts if len(counts) == 2 else (counts[0], counts[0])
    closing = program.startswith("vol_close")
    dilation, erosion = (first, second) if closing else (second, first)
    margin = dilation if closing else max(0, dilation - erosion)
    volume = np.pad(obj, margin)
    lines = [box(volume, margin)]
    for stage, layers in enumerate((first, second)):
        if closing == (stage == 0):
            volume = dilate(volume, layers)
        else:
            volume = erode(volume, layers)
        lines.append(box(volume, margin))
    return "".join(lines), volume, margin


class Agreement(SuiteCase):
    """Random objects (balls, many of them cut by the faces of the stack) in a stack of 37
    slices, so that the layers cross the groups of 16 slices, against scipy."""

    def setUp(self):
        super().setUp()
        self.shape = (37, 19, 23)
        values = np.where(blobs(self.shape, 14, seed=8), 200, 7)
        values[0, 0, 0] = 65535  # unselected
        self.obj = (values >= 100) & (values <= 300)
        self.names = write_stack(self.path("in"), values)

    def check(self, program, counts):
        out = self.path("out_%s_%s" % (program, "_".join(map(str, counts))))
        os.mkdir(out)
        result = self.assertOk(run(program, self.path("in"), "-", "100-300",
                                   *counts, out))
        lines, volume, margin = expected_run(program, self.obj, counts)
        self.assertEqual(result.text, lines)
        if program.endswith("_equal"):
            written = read_stack(out, self.names, bits=1)
            inner = volume[margin:volume.shape[0] - margin, margin:volume.shape[1] - margin,
                           margin:volume.shape[2] - margin]
            np.testing.assert_array_equal(written, inner)
        else:
            z, y, x = np.nonzero(volume)
            crop = volume[z.min():z.max() + 1, y.min():y.max() + 1, x.min():x.max() + 1]
            digits = len(str(crop.shape[0] - 1))
            names = ["%0*d.tif" % (digits, k) for k in range(crop.shape[0])]
            self.assertEqual(sorted(os.listdir(out)), names)
            np.testing.assert_array_equal(read_stack(out, names, bits=1), crop)

    def test_equal_counts(self):
        for program in ("vol_close_equal", "vol_open_equal"):
            for layers in (1, 2):
                with self.subTest(program=program, layers=layers):
                    self.check(program, (layers,))

    def test_unequal_counts(self):
        for program in ("vol_close_unequal", "vol_open_unequal"):
            for counts in ((1, 3), (3, 1), (2, 2), (0, 1)):
                with self.subTest(program=program, counts=counts):
                    self.check(program, counts)


class EdgeCases(SuiteCase):
    def stack(self, volume, name="in"):
        names = write_stack(self.path(name), volume)
        return self.path(name), names

    def out(self, name="out"):
        os.mkdir(self.path(name))
        return self.path(name)

    def test_zero_layers_repeat_the_box_and_write_the_selection(self):
        volume = np.zeros((3, 4, 5), int)
        volume[1, 1:3, 2:4] = 9
        volume[2, 3, 0] = 9
        src, names = self.stack(volume)
        out = self.out()
        result = self.assertOk(run("vol_close_equal", src, "-", "9", "0", out))
        self.assertEqual(result.text, "0\t1\t1\t3\t3\t2\n" * 3)
        np.testing.assert_array_equal(read_stack(out, names, bits=1), volume == 9)

    def test_single_voxel_closing(self):
        volume = np.zeros((3, 3, 3), int)
        volume[1, 1, 1] = 1
        src, names = self.stack(volume)
        result = self.assertOk(run("vol_close_equal", src, "-", "1", "1"))
        self.assertEqual(result.text, "1\t1\t1\t1\t1\t1\n0\t0\t0\t2\t2\t2\n1\t1\t1\t1\t1\t1\n")

    def test_object_on_the_faces_is_dilated_into_the_margin(self):
        volume = np.ones((2, 2, 3), int)
        src, names = self.stack(volume)
        out = self.out()
        result = self.assertOk(run("vol_close_equal", src, "-", "1", "3", out))
        self.assertEqual(result.text, "0\t0\t0\t2\t1\t1\n-3\t-3\t-3\t5\t4\t4\n0\t0\t0\t2\t1\t1\n")
        self.assertEqual(sorted(os.listdir(out)), names)
        np.testing.assert_array_equal(read_stack(out, names, bits=1), volume)

    def test_open_unequal_cube_writes_the_final_box(self):
        volume = np.zeros((7, 7, 7), int)
        volume[:5, :5, :5] = 3
        src, _ = self.stack(volume)
        out = self.out()
        result = self.assertOk(run("vol_open_unequal", src, "-", "3", "1", "0", out))
        self.assertEqual(result.text, "0\t0\t0\t4\t4\t4\n" + "1\t1\t1\t3\t3\t3\n" * 2)
        self.assertEqual(sorted(os.listdir(out)), ["0.tif", "1.tif", "2.tif"])
        for name in ("0.tif", "1.tif", "2.tif"):
            samples, bits = read_slice(os.path.join(out, name))
            self.assertEqual(bits, 1)
            np.testing.assert_array_equal(samples, np.ones((3, 3)))

    def test_close_unequal_at_a_corner_and_numbered_names(self):
        volume = np.zeros((2, 2, 2), int)
        volume[0, 0, 0] = 1
        src, _ = self.stack(volume)
        out = self.out()
        result = self.assertOk(run("vol_close_unequal", src, "-", "1", "2", "1", out))
        lines = result.text.splitlines()
        self.assertEqual(lines[0], "0\t0\t0\t0\t0\t0")
        self.assertEqual(lines[1], "-2\t-2\t-2\t2\t2\t2")
        self.assertEqual(lines[2], "-1\t-1\t-1\t1\t1\t1")
        self.assertEqual(sorted(os.listdir(out)), ["0.tif", "1.tif", "2.tif"])
        expected = dilate(np.pad(volume == 1, 1), 1)[:3, :3, :3]
        np.testing.assert_array_equal(read_stack(out, ["0.tif", "1.tif", "2.tif"], bits=1),
                                      expected)
        # Eleven or more slices are numbered with two digits.
        long = np.zeros((12, 5, 5), int)
        long[:, 2:4, 2:4] = 1
        src, _ = self.stack(long, "long")
        out = self.out("long_out")
        self.assertOk(run("vol_close_unequal", src, "-", "1", "0", "0", out))
        self.assertEqual(sorted(os.listdir(out)), ["%02d.tif" % k for k in range(12)])

    def test_objects_too_thin_to_open(self):
        cube = np.zeros((3, 3, 3), int)
        cube[:] = 1
        flat = np.zeros((4, 4, 4), int)
        flat[2, :, :] = 1
        line = np.zeros((8, 8, 8), int)
        for i in range(8):
            line[i, i, i] = 1
        cases = [
            ("cube", cube, "vol_open_equal", ("1",), "0\t0\t0\t2\t2\t2\n"),
            ("flat", flat, "vol_open_equal", ("0",), "0\t0\t2\t3\t3\t2\n"),
            ("diagonal", line, "vol_open_equal", ("1",), "0\t0\t0\t7\t7\t7\n"),
            ("cube_unequal", cube, "vol_open_unequal", ("1", "5"), "0\t0\t0\t2\t2\t2\n"),
            ("net_erosion", cube, "vol_close_unequal", ("1", "2"), "0\t0\t0\t2\t2\t2\n"),
        ]
        for name, volume, program, counts, first_line in cases:
            with self.subTest(name):
                src, _ = self.stack(volume, name)
                result = run(program, src, "-", "1", *counts)
                self.assertFails(result, "missing object area.")
                self.assertEqual(result.text, first_line)

    def test_erosion_of_a_single_voxel_leaves_nothing(self):
        """A cube whose first erosion layer leaves its centre alone, then one more layer: the
        run fails instead of printing a box of the vanished voxel."""
        volume = np.zeros((7, 7, 7), int)
        volume[2:5, 2:5, 2:5] = 1
        for axis in range(3):
            for end in (0, 6):
                at = [3, 3, 3]
                at[axis] = end
                volume[tuple(at)] = 1
        src, _ = self.stack(volume)
        result = run("vol_close_unequal", src, "-", "1", "0", "2")
        self.assertFails(result, "missing object area.")
        self.assertEqual(result.text, "0\t0\t0\t6\t6\t6\n" * 2)

    def test_counts_and_arguments(self):
        volume = np.ones((2, 3, 3), int)
        src, _ = self.stack(volume)
        for program, counts in (("vol_close_equal", ("-1",)), ("vol_open_unequal", ("1", "-2")),
                                ("vol_close_unequal", ("-3", "0"))):
            with self.subTest(program):
                self.assertFails(run(program, src, "-", "1", *counts), "bad layers.")
        # Counts are read as decimal prefixes: no digits give 0.
        result = self.assertOk(run("vol_close_equal", src, "-", "1", "abc"))
        self.assertEqual(result.text, "0\t0\t0\t2\t2\t1\n" * 3)
        result = self.assertOk(run("vol_close_unequal", src, "-", "1", " +1x", "1"))
        self.assertEqual(result.text.splitlines()[1], "-1\t-1\t-1\t3\t3\t2")
        for program, usage in USAGE.items():
            counts = 2 if "unequal" in program else 1
            with self.subTest(program):
                self.assertUsage(program, usage)
                self.assertUsage(program, usage, *["x"] * (3 + counts - 1))
                self.assertUsage(program, usage, *["x"] * (3 + counts + 2))

    def test_nothing_selected(self):
        src, _ = self.stack(np.zeros((2, 2, 2), int))
        for program in USAGE:
            counts = ("1", "1") if "unequal" in program else ("1",)
            with self.subTest(program):
                result = run(program, src, "-", "1", *counts)
                self.assertFails(result, "no object area.")
                self.assertEqual(result.out, b"")

    def test_output_paths(self):
        volume = np.zeros((2, 4, 4), int)
        volume[:, 1:3, 1:3] = 1
        src, names = self.stack(volume)
        # A directory name with printf conversions and a path of more than 1024 bytes.
        deep = self.path("%s%d%n")
        for part in range(5):
            deep = os.path.join(deep, "d%d_" % part + "x" * 240)
        os.makedirs(deep)
        self.assertGreater(len(deep), 1100)
        self.assertOk(run("vol_open_unequal", src, "-", "1", "0", "0", deep))
        self.assertEqual(sorted(os.listdir(deep)), ["0.tif", "1.tif"])
        self.assertOk(run("vol_open_equal", src, "-", "1", "0", deep))
        self.assertEqual(sorted(os.listdir(deep)), ["0.tif", "1.tif"] + names)
        missing = self.path("absent")
        self.assertFails(run("vol_close_equal", src, "-", "1", "1", missing),
                         os.path.join(missing, names[0]) + " : file not stored.")

    def test_sizes_that_cannot_be_held(self):
        """Layer counts whose margin no memory holds, and a 200-byte slice claiming 2^31
        pixels, end with the allocation message before any box line."""
        src, _ = self.stack(np.ones((2, 2, 2), int))
        cases = [("vol_close_equal", ("2000000000",)),
                 ("vol_close_equal", ("99999999999999999999",)),
                 ("vol_open_unequal", ("0", "1000000000")),
                 ("vol_close_unequal", ("100000", "0"))]
        for program, counts in cases:
            with self.subTest(program=program, counts=counts):
                result = run_limited(program, src, "-", "1", *counts)
                self.assertFails(result, "no allocatable memory for image.")
                self.assertEqual(result.out, b"")
        check_huge_claim(self, [(program, ("1", "1", "1") if "unequal" in program else ("1", "1"))
                                for program in USAGE])


if __name__ == "__main__":
    unittest.main()
