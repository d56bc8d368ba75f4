"""vol_from_points: valued points binned into the voxels of a grid, the per-voxel means
written as slices, against a numpy binning of the same points."""

import os
import unittest

import numpy as np

from slice_stack_io import quantise, read_slice
from suite_test import SuiteCase, run

USAGE = "usage : vol_from_points Bx By Bz Sx Sy Sz Nx Ny Nz none {base step} BPS directory"


def points_text(points):
    return "".join("%.17g %.17g %.17g %.17g\n" % tuple(p) for p in points)


def binned(points, centre, size, count, none):
    """Per-voxel means [z][y][x]; the upper faces of the grid lie outside."""
    sums = np.zeros(count[::-1])
    counts = np.zeros(count[::-1])
    for x, y, z, v in points:
        index = []
        for c, b, s, n in zip((x, y, z), centre, size, count):
            low = b - s / 2
            if not (low <= c < low + n * s):
                break
            index.append(min(int((c - low) / s), n - 1))
        else:
            i, j, k = index
            sums[k, j, i] += v
            counts[k, j, i] += 1
    with np.errstate(invalid="ignore"):
        return np.where(counts > 0, sums / np.maximum(counts, 1), none)


class FromPoints(SuiteCase):
    def out(self):
        os.makedirs(self.path("out"), exist_ok=True)
        return self.path("out")

    def check(self, result, expected, base, step, bits):
        self.assertOk(result)
        digits = len(str(len(expected) - 1))
        self.assertEqual(sorted(os.listdir(self.path("out"))),
                         ["%0*d.tif" % (digits, k) for k in range(len(expected))])
        for k, values in enumerate(expected):
            np.testing.assert_array_equal(
                read_slice(self.path("out", "%0*d.tif" % (digits, k))),
                quantise(values, base, step, bits), k)

    def test_means_faces_and_automatic_range(self):
        centre, size, count = (1.0, -2.0, 0.5), (0.5, 1.0, 0.25), (4, 3, 2)
        lows = [b - s / 2 for b, s in zip(centre, size)]
        highs = [lo + n * s for lo, s, n in zip(lows, size, count)]
        rng = np.random.default_rng(8)
        points = [(x, y, z, v) for x, y, z, v in zip(rng.uniform(lows[0] - 0.3, highs[0] + 0.3, 60),
                                                      rng.uniform(lows[1] - 0.3, highs[1] + 0.3, 60),
                                                      rng.uniform(lows[2] - 0.1, highs[2] + 0.1, 60),
                                                      rng.uniform(-5, 5, 60))]
        points += [
            (lows[0], lows[1], lows[2], 1.0),            # on the lower faces: voxel (0, 0, 0)
            (lows[0], lows[1], lows[2], 3.0),            # the mean there takes both
            (highs[0], lows[1], lows[2], 4.0),           # on an upper face: outside
            (lows[0], highs[1], lows[2], 4.0),
            (lows[0], lows[1], highs[2], 4.0),
            (100.0, 100.0, 100.0, 90.0),                 # outside, yet it sets the top
            (np.nextafter(highs[0], 0), lows[1], lows[2], -9.0),  # just below the upper face
        ]
        expected = binned(points, centre, size, count, -1.0)
        result = run("vol_from_points", *centre, *size, *count, -1, 10, self.out(),
                     input=points_text(points))
        values = np.array(points)
        ranges = "".join("%f\t%f\n" % (values[:, i].min(), values[:, i].max()) for i in range(4))
        self.assertEqual(result.text, ranges)
        least, largest = values[:, 3].min(), values[:, 3].max()
        self.check(result, expected, least, (largest - least) / 1023, 10)
        self.assertEqual(binned(points[-7:-5], centre, size, count, 0)[0, 0, 0], 2.0)

    def test_given_scale_none_and_names(self):
        points = [(0, 0, 0, 1.0), (0, 0, 0.2, 3.0), (1, 0, 0, 8.0)]
        # none below the base gives 0, above the top the largest sample.
        for none, corner in ((-5, 0), (100, 15)):
            with self.subTest(none=none):
                result = run("vol_from_points", 0, 0, 0, 1, 1, 1, 3, 1, 1, none, 0, 0.5, 4,
                             self.out(), input=points_text(points))
                self.check(result, binned(points, (0, 0, 0), (1, 1, 1), (3, 1, 1), none), 0, 0.5, 4)
                self.assertEqual(read_slice(self.path("out", "0.tif")).tolist(), [[4, 15, corner]])
        for nz, first, last in ((11, "00.tif", "10.tif"), (100, "00.tif", "99.tif")):
            out = self.path("n%d" % nz)
            os.makedirs(out)
            self.assertOk(run("vol_from_points", 0, 0, 0, 1, 1, 1, 1, 1, nz, 0, 8, out,
                              input="0 0 0 1\n0 0 1 2\n"))
            names = sorted(os.listdir(out))
            self.assertEqual((len(names), names[0], names[-1]), (nz, first, last))

    def test_reading_stops_at_the_first_group_that_does_not_scan(self):
        for text in ("0 0 0 2\n0 0 0 6 x 0 0 0 100\n", "0 0 0 2 0 0 0 6 0 0 0\n",
                     "0 0 0 2\r\n0 0 0 6\r\n0 0 0 inf 0 0 0 100\n"):
            with self.subTest(text=text):
                result = run("vol_from_points", 0, 0, 0, 1, 1, 1, 1, 1, 1, 0, 0, 1, 8, self.out(),
                             input=text)
                self.assertOk(result)
                self.assertEqual(result.text.splitlines()[3], "2.000000\t6.000000")
                self.assertEqual(read_slice(self.path("out", "0.tif")).tolist(), [[4]])

    def test_constant_values_warn(self):
        result = run("vol_from_points", 0, 0, 0, 1, 1, 1, 2, 1, 1, 0, 8, self.out(),
                     input="0 0 0 5\n7 0 0 5\n")
        self.assertEqual((result.status, result.err), (0, "no value range (warning).\n"))
        # The empty voxel's `none` 0 lies below the base 5; the voxel of value 5 sits on it.
        self.assertEqual(read_slice(self.path("out", "0.tif")).tolist(), [[0, 0]])

    def test_failures(self):
        out = self.out()
        grid = [0, 0, 0, 1, 1, 1, 2, 2, 2]
        cases = [
            ([0, 0, 0, 0, 1, 1, 2, 2, 2, 0, 8, out], "bad pixel size."),
            ([0, 0, 0, 1, -1, 1, 2, 2, 2, 0, 8, out], "bad pixel size."),
            ([0, 0, 0, 1, 1, "x", 2, 2, 2, 0, 8, out], "bad pixel size."),
            ([0, 0, 0, 1, 1, 1e999, 2, 2, 2, 0, 8, out], "bad pixel size."),
            ([0, 0, 0, 1, 1, 1, 2, 0, 2, 0, 8, out], "bad pixel number."),
            ([0, 0, 0, 1, 1, 1, 2, 2, -3, 0, 8, out], "bad pixel number."),
            (grid + [0, 0, out], "bad BPS."),
            (grid + [0, 17, out], "bad BPS."),
            (grid + [0, 0, 0, 8, out], "bad step."),
            (grid + [0, 0, -2, 8, out], "bad step."),
            (grid + [0, 8, self.path("absent")], self.path("absent", "0.tif") + " : file not stored."),
            ([0, 0, "1e999", 1, 1, 1, 2, 2, 2, 0, 8, out], USAGE),
            ([0, 0, 0, 1, 1, 1, 100000, 100000, 100000, 0, 8, out], "memory allocation error."),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                result = run("vol_from_points", *args, input="0 0 0 1\n1 1 1 2\n")
                self.assertFails(result, message)
        result = run("vol_from_points", *grid, 0, 8, out, input="")
        self.assertFails(result, "no data.")
        self.assertEqual(result.out, b"")
        self.assertEqual(os.listdir(out), [])
        for count in (0, 11, 13, 15):
            self.assertUsage("vol_from_points", USAGE, *range(1, count + 1))


if __name__ == "__main__":
    unittest.main()
