"""vol_enlarge_trilinear on stacks the tests write: real factors with trilinear interpolation
between voxel centres, checked value for value against a numpy reference of the same
expression; sizes, names, depths and failures."""

import math
import os
import unittest

import numpy as np

from stack_slices import read_numbered, write_stack
from suite_test import SuiteCase, run

USAGE = ("usage : vol_enlarge_trilinear orgDir nameFile Bxyz newDir\n"
         "        vol_enlarge_trilinear orgDir nameFile Bx By Bz newDir")


def positions(n, factor):
    """Per output index: the two input voxels it lies between and the fraction."""
    count = math.ceil(n * factor)
    i0, i1, f = [], [], []
    for o in range(count):
        t = (o + 0.5) / factor
        if t < 0.5:
            a, b, g = 0, 0, 0.0
        elif t >= n - 0.5:
            a, b, g = n - 1, n - 1, 0.0
        else:
            b = int(t + 0.5)
            a = b - 1
            g = (t - 0.5) - a
        i0.append(a)
        i1.append(b)
        f.append(g)
    return np.array(i0), np.array(i1), np.array(f)


def reference(volume, factors):
    """The enlarged stack, each voxel from its eight neighbours in the program's order."""
    (z0, z1, fz), (y0, y1, fy), (x0, x1, fx) = [
        positions(n, b) for n, b in zip(volume.shape, factors[::-1])]
    v = volume.astype(float)
    fz, fy, fx = fz[:, None, None], fy[None, :, None], fx[None, None, :]

    def corner(i, j, k):
        zs = (z0, z1)[k][:, None, None]
        ys = (y0, y1)[j][None, :, None]
        xs = (x0, x1)[i][None, None, :]
        return v[zs, ys, xs]

    a = corner(0, 0, 0)
    ax = corner(1, 0, 0) - a
    ay = corner(0, 1, 0) - a
    az = corner(0, 0, 1) - a
    ayz = corner(0, 1, 1) - a - ay - az
    axy = corner(1, 1, 0) - a - ax - ay
    axz = corner(1, 0, 1) - a - ax - az
    axyz = corner(1, 1, 1) - a - ax - ay - az - axy - ayz - axz
    value = ((axy + axyz * fz) * fy + ax + axz * fz) * fx + (ay + ayz * fz) * fy + (a + 0.5 + az * fz)
    return np.trunc(value).astype(np.int64)


class Enlarge(SuiteCase):
    def enlarge(self, volume, factors, bits=16, name="e"):
        names = write_stack(self.path(name), list(volume), bits)
        out = self.path(name + "_out")
        os.mkdir(out)
        self.assertOk(run("vol_enlarge_trilinear", self.path(name), names, *factors, out))
        return read_numbered(out)

    def test_real_factors_against_numpy(self):
        rng = np.random.default_rng(50)
        volume = rng.integers(0, 65536, (4, 5, 6))
        cases = [(1.7,), (2,), (1.5, 2.25, 1), (1, 1, 3.1), (4.3, 1.01, 2.6), (1.0001,)]
        for i, factors in enumerate(cases):
            with self.subTest(factors=factors):
                names, depths, got = self.enlarge(volume, [repr(f) for f in factors], name="c%d" % i)
                full = list(factors) * 3 if len(factors) == 1 else list(factors)
                np.testing.assert_array_equal(got, reference(volume, full))
                self.assertEqual(set(depths), {16})

    def test_worked_examples(self):
        _, _, got = self.enlarge(np.array([[[0, 100]]]), ["2", "1", "1"])
        self.assertEqual(got.ravel().tolist(), [0, 25, 75, 100])
        _, _, got = self.enlarge(np.array([[[0, 10, 20]]]), ["1.5", "1", "1"], name="w")
        self.assertEqual(got.shape, (1, 1, 5))  # 4.5 raised
        # One input slice: every output slice is that slice, enlarged in x and y.
        plane = np.random.default_rng(51).integers(0, 256, (1, 3, 4))
        names, depths, got = self.enlarge(plane, ["2.5"], bits=8, name="one")
        self.assertEqual(names, ["0.tif", "1.tif", "2.tif"])
        self.assertEqual(set(depths), {8})
        self.assertTrue((got == got[0]).all())
        np.testing.assert_array_equal(got, reference(plane, [2.5] * 3))

    def test_copy_constant_names_and_depths(self):
        volume = np.random.default_rng(52).integers(0, 65536, (11, 2, 3))
        names, _, got = self.enlarge(volume, ["1"])
        self.assertEqual(names, ["%02d.tif" % i for i in range(11)])
        np.testing.assert_array_equal(got, volume)
        _, _, got = self.enlarge(np.full((2, 3, 3), 4321), ["1.9", "2.7", "1.3"], name="k")
        self.assertTrue((got == 4321).all())
        slices = [np.full((1, 2), 4095), np.full((2, 1), 3)]
        names = write_stack(self.path("mixed"), slices, bits=[12, 2])
        os.mkdir(self.path("mixed_out"))
        self.assertOk(run("vol_enlarge_trilinear", self.path("mixed"), names, 1, self.path("mixed_out")))
        _, depths, got = read_numbered(self.path("mixed_out"))
        self.assertEqual(depths, [12, 12])
        np.testing.assert_array_equal(got, [[[4095, 4095], [0, 0]], [[3, 0], [3, 0]]])

    def test_failures(self):
        names = write_stack(self.path("s"), [np.ones((2, 2))] * 2)
        os.mkdir(self.path("o"))
        for args in ((), ("a", "b", "1"), ("a", "b", "1", "2", "o"), ("a", "b", "1", "1", "1", "1", "o")):
            self.assertUsage("vol_enlarge_trilinear", USAGE, *args)
        for factors in (("0.5",), ("x",), ("nan",), ("inf",), ("1", "1", "0.9"), ("1", "-1", "1")):
            with self.subTest(factors=factors):
                self.assertFails(run("vol_enlarge_trilinear", self.path("s"), names, *factors,
                                     self.path("o")), "bad block size.")
        self.assertFails(run("vol_enlarge_trilinear", self.path("none"), "-", "1", self.path("o")),
                         self.path("none") + " : directory not open.")
        # An output no image can hold.
        self.assertFails(run("vol_enlarge_trilinear", self.path("s"), names, "1e10", "1", "1",
                             self.path("o")), "no allocatable memory for cell.")
        missing = self.path("missing")
        self.assertFails(run("vol_enlarge_trilinear", self.path("s"), names, 3, missing),
                         missing + "/0.tif : file not stored.")


if __name__ == "__main__":
    unittest.main()
