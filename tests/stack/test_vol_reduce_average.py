"""vol_reduce_average on stacks the tests write: real block sizes with overlap weights, checked
against a numpy reference of the block means; sizes, names, depths and failures."""

import os
import unittest

import numpy as np

from stack_slices import read_numbered, write_stack
from suite_test import SuiteCase, grey_tiff, lzw_strip, run

USAGE = ("usage : vol_reduce_average orgDir nameFile Bxyz newDir\n"
         "        vol_reduce_average orgDir nameFile Bx By Bz newDir")


def overlaps(n, size):
    """Weights (blocks x n) of voxel i in block c, the overlap of [i, i + 1) with the block's
    interval, and the block extents; the last block reaches n."""
    m = int(np.floor((n - 1) / size)) + 1
    starts = [min(c * size, n - 1) for c in range(m)] + [n]
    weights = np.zeros((m, n))
    for c in range(m):
        for i in range(n):
            weights[c, i] = max(0.0, min(i + 1, starts[c + 1]) - max(i, starts[c]))
    extents = np.array([size] * (m - 1) + [n - starts[m - 1]], dtype=float)
    return weights, extents


def reference(volume, sizes):
    """The reduced stack and its block means (rounded half up to give the stack)."""
    (wz, ez), (wy, ey), (wx, ex) = [overlaps(n, s) for n, s in zip(volume.shape, sizes[::-1])]
    sums = np.einsum("si,rj,ck,ijk->src", wz, wy, wx, volume.astype(float))
    # A multiplication by the inverse extents, except in the last column of the last row.
    means = sums * (((1 / ex[None, None, :]) / ey[None, :, None]) / ez[:, None, None])
    means[:, -1, -1] = sums[:, -1, -1] / ex[-1] / ey[-1] / ez
    return np.trunc(means + 0.5).astype(np.int64), means


class Reduce(SuiteCase):
    def reduce(self, volume, sizes, bits=16, name="r"):
        names = write_stack(self.path(name), list(volume), bits)
        out = self.path(name + "_out")
        os.mkdir(out)
        self.assertOk(run("vol_reduce_average", self.path(name), names, *sizes, out))
        return read_numbered(out)

    def check(self, volume, sizes, name="r"):
        names, depths, got = self.reduce(volume, [repr(s) for s in sizes], name=name)
        full = list(sizes) * 3 if len(sizes) == 1 else list(sizes)
        expected, means = reference(volume, full)
        self.assertEqual(got.shape, expected.shape)
        self.assertEqual(set(depths), {16})
        # Means that lie a hair from a half may round either way.
        knife_edge = np.abs(means - np.floor(means) - 0.5) < 1e-9
        mismatch = (got != expected) & ~knife_edge
        self.assertFalse(mismatch.any(), np.argwhere(mismatch)[:5])
        return names, got

    def test_real_block_sizes_against_numpy(self):
        rng = np.random.default_rng(40)
        volume = rng.integers(0, 65536, (11, 9, 13))
        cases = [(2.5,), (2.4,), (3,), (1.7, 2.5, 2.4), (1, 1, 3.3), (13, 1.25, 1), (1.0001,),
                 (2.5, 1, 4.5), (1.5, 1, 5.5), (1, 1, 3.9)]
        for i, sizes in enumerate(cases):
            with self.subTest(sizes=sizes):
                self.check(volume, sizes, name="c%d" % i)

    def test_sizes_of_the_far_blocks(self):
        volume = np.arange(1000).reshape(10, 10, 10) % 251
        names, got = self.check(volume, (3,))
        self.assertEqual(got.shape, (4, 4, 4))
        # Output column 3 and slice 3 hold input column 9 and slice 9 alone.
        self.assertEqual(got[3, 0, 3], round(volume[9, 0:3, 9].mean() + 1e-9))
        row = np.array([[[10, 20, 30, 40, 50, 60, 70, 80, 90, 100]]])
        _, got = self.check(row, (2.5,), name="w10")
        # Input column 2 counts half in column 0 and half in column 1.
        self.assertEqual(got.ravel().tolist(), [18, 42, 68, 92])
        _, got = self.check(np.array([[[1, 2, 3, 4, 5]]]), (2.4,), name="w5")
        self.assertEqual(got.ravel().tolist(), [2, 4])  # (0.4 x 3 + 4 + 5) / 2.6 = 3.92

    def test_copy_constant_and_rounding(self):
        volume = np.random.default_rng(41).integers(0, 65536, (3, 4, 5))
        names, _, got = self.reduce(volume, ["1"])
        self.assertEqual(names, ["0.tif", "1.tif", "2.tif"])
        np.testing.assert_array_equal(got, volume)
        for i, sizes in enumerate(((2.4,), (1.3, 2.9, 1.7), (7,))):
            _, _, got = self.reduce(np.full((5, 6, 7), 7), [repr(s) for s in sizes], name="k%d" % i)
            self.assertTrue((got == 7).all())
        half = np.array([[[2, 3]]])
        self.assertEqual(self.reduce(half, ["2"], name="h")[2].ravel().tolist(), [3])
        below = np.array([[[3] * 49 + [2] * 51]])  # mean 2.49
        self.assertEqual(self.reduce(below, ["100"], name="b")[2].ravel().tolist(), [2])

    def test_one_slice_names_and_depths(self):
        volume = np.random.default_rng(42).integers(0, 256, (21, 3, 3))
        names, depths, got = self.reduce(volume, ["1", "1", "2"], bits=8)
        self.assertEqual(names, ["%02d.tif" % i for i in range(11)])
        self.assertEqual(set(depths), {8})
        names, _, got = self.reduce(volume, ["1", "1", "21"], bits=8, name="all")
        self.assertEqual(names, ["0.tif"])
        np.testing.assert_array_equal(got[0], np.trunc(volume.mean(axis=0) + 0.5))
        # The largest depth of the stack; slices of other sizes are padded with zeros.
        slices = [np.full((2, 2), 15), np.full((3, 1), 4000)]
        names = write_stack(self.path("mixed"), slices, bits=[4, 12])
        os.mkdir(self.path("mixed_out"))
        self.assertOk(run("vol_reduce_average", self.path("mixed"), names, 1, self.path("mixed_out")))
        _, depths, got = read_numbered(self.path("mixed_out"))
        self.assertEqual(depths, [12, 12])
        np.testing.assert_array_equal(got[0], [[15, 15], [15, 15], [0, 0]])
        np.testing.assert_array_equal(got[1], [[4000, 0], [4000, 0], [4000, 0]])

    def test_failures(self):
        names = write_stack(self.path("s"), [np.ones((2, 2))] * 3)
        os.mkdir(self.path("o"))
        for args in ((), ("a", "b", "1"), ("a", "b", "1", "2", "o"), ("a", "b", "1", "1", "1", "1", "o")):
            self.assertUsage("vol_reduce_average", USAGE, *args)
        for sizes in (("0.5",), ("abc",), ("nan",), ("inf",), ("1", "0.999", "1"), ("1", "1", "-2")):
            with self.subTest(sizes=sizes):
                self.assertFails(run("vol_reduce_average", self.path("s"), names, *sizes,
                                     self.path("o")), "bad block size.")
        # The stack is read before the sizes are converted.
        self.assertFails(run("vol_reduce_average", self.path("s"), self.path("none"), "0",
                             self.path("o")), self.path("none") + " : name file not open.")
        missing = self.path("missing")
        self.assertFails(run("vol_reduce_average", self.path("s"), names, 2, missing),
                         missing + "/0.tif : file not stored.")

    def test_the_first_failure_is_reported(self):
        # Slices 5 and 9 hold a bad LZW code, found only when they are decoded; whatever the
        # threads do, the run reports slice 5, and the output slices before it are written.
        volume = np.random.default_rng(43).integers(0, 65536, (12, 20, 30))
        names = write_stack(self.path("c"), list(volume))
        for i in (5, 9):
            with open(self.path("c", "s%03d.tif" % i), "wb") as f:
                f.write(grey_tiff(30, 20, 16, [lzw_strip([256, 1, 0, 4000, 257])], compression=5))
        os.mkdir(self.path("o"))
        for _ in range(3):
            self.assertFails(run("vol_reduce_average", self.path("c"), names, 1.5, self.path("o")),
                             self.path("c", "s005.tif") + " : LZW bad code.")
            self.assertTrue(os.path.exists(self.path("o", "2.tif")))
            self.assertNoTemporaries(self.path("o"))
        self.assertFails(run("vol_reduce_average", self.path("c"), names, 1.5, self.path("none")),
                         self.path("none", "0.tif") + " : file not stored.")

    def test_warnings_come_in_slice_order(self):
        names = write_stack(self.path("w"), [np.full((4, 4), 7)] * 12)
        data = np.full((4, 4), 7).astype("<u2").tobytes()
        for i in (3, 8, 9):  # strips without their end code
            with open(self.path("w", "s%03d.tif" % i), "wb") as f:
                f.write(grey_tiff(4, 4, 16, [lzw_strip([256] + list(data))], compression=5))
        os.mkdir(self.path("o"))
        for _ in range(3):
            result = self.assertOk(run("vol_reduce_average", self.path("w"), names, 1.5,
                                       self.path("o")))
            self.assertEqual(result.err, "".join(
                "%s : LZW missing end of code (warning).\n" % self.path("w", "s%03d.tif" % i)
                for i in (3, 8, 9)))
        self.assertTrue((read_numbered(self.path("o"))[2] == 7).all())


if __name__ == "__main__":
    unittest.main()
