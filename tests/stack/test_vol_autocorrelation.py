"""vol_autocorrelation: the normalised autocorrelation of a stack, against numpy.fft, its
output slices and names, and its scratch file."""

import os
import unittest

import numpy as np

from slice_stack_io import read_slice, write_stack
from stack_test import Tiff
from suite_test import SuiteCase, run

USAGE = "usage : vol_autocorrelation orgDir nameFile {rangeList} {Dx Dy Dz} BPS newDir"


def reference(volume, distances, bits):
    """Normalised autocorrelation levels [lag z][lag y][lag x] by numpy.fft."""
    n, h, w = volume.shape
    dx, dy, dz = distances
    spectrum = np.fft.fftn(volume, (2 * n, 2 * h, 2 * w))
    sums = np.real(np.fft.ifftn(np.abs(spectrum) ** 2))
    mean = sums[0, 0, 0] / volume.size
    out = np.zeros((2 * dz - 1, 2 * dy - 1, 2 * dx - 1))
    for k in range(2 * dz - 1):
        for j in range(2 * dy - 1):
            for i in range(2 * dx - 1):
                lz, ly, lx = k - (dz - 1), j - (dy - 1), i - (dx - 1)
                overlap = (n - abs(lz)) * (h - abs(ly)) * (w - abs(lx))
                out[k, j, i] = sums[lz, ly, lx] / overlap / mean * ((1 << bits) - 1)
    return np.minimum(out, (1 << bits) - 1), mean


class Autocorrelation(SuiteCase):
    def setUp(self):
        super().setUp()
        os.makedirs(self.path("out"))

    def slices(self, count):
        digits = len(str(2 * count - 2))
        names = sorted(os.listdir(self.path("out")))
        self.assertEqual(names, ["%0*d.tif" % (digits, k) for k in range(2 * count - 1)])
        return np.array([read_slice(self.path("out", name)) for name in names])

    def test_against_numpy(self):
        rng = np.random.default_rng(31)
        volume = rng.integers(0, 7, (5, 6, 7)).astype(np.uint16)
        volume[2, 3, 1:5] = 1000
        write_stack(self.path("in"), list(volume))
        cases = [
            ((), volume, (7, 6, 5), 16),
            (("3-6,1000",), np.isin(volume, [3, 4, 5, 6, 1000]), (7, 6, 5), 8),
            (("1", 3, "-0.5", 2), volume == 1, (3, 3, 2), 12),  # -0.5 of 6 rows: 3
        ]
        for args, source, distances, bits in cases:
            with self.subTest(args=args):
                for name in os.listdir(self.path("out")):
                    os.remove(self.path("out", name))
                result = self.assertOk(run("vol_autocorrelation", self.path("in"), "-", *args, bits, self.path("out")))
                levels, mean = reference(source.astype(np.float64), distances, bits)
                expected = np.floor(levels + 0.5).astype(np.int64)
                self.assertEqual(result.text, "7\t6\t5\n%d\t%d\t%d\n%f\n" % (*distances, mean))
                got = self.slices(distances[2])
                self.assertEqual(Tiff(self.path("out", os.listdir(self.path("out"))[0])).bits, bits)
                # Equal, but where a level lies on a rounding tie (up to the transforms' residue).
                ties = np.abs(levels - np.floor(levels) - 0.5) < 1e-6
                self.assertLessEqual(np.abs(got - expected).max(), 1)
                np.testing.assert_array_equal(got[~ties], expected[~ties])
                # Lag zero is the top level; each slice of lag -z is the point reflection of +z.
                centre = tuple(d - 1 for d in distances[::-1])
                self.assertEqual(got[centre], (1 << bits) - 1)
                last = len(got) - 1
                for k in range(distances[2] - 1):
                    np.testing.assert_array_equal(got[k], got[last - k][::-1, ::-1])
                self.assertEqual([n for n in os.listdir(self.path("out")) if not n.endswith(".tif")], [])

    def test_small_and_flat_stacks(self):
        write_stack(self.path("flat"), [np.full((3, 10), 9, np.uint16)] * 6)
        result = self.assertOk(run("vol_autocorrelation", self.path("flat"), "-", 1, 1, 1, 5, self.path("out")))
        self.assertEqual(result.text, "10\t3\t6\n1\t1\t1\n81.000000\n")
        self.assertEqual(self.slices(1).tolist(), [[[31]]])
        os.remove(self.path("out", "0.tif"))
        # Every lag of a flat stack is the top level; Dz = 6 gives slices 00 to 10.
        self.assertOk(run("vol_autocorrelation", self.path("flat"), "-", "-0.5", 2, 6, 8, self.path("out")))
        got = self.slices(6)
        self.assertEqual(got.shape, (11, 3, 9))
        self.assertTrue((got == 255).all())

    def test_failures(self):
        write_stack(self.path("in"), [np.arange(30, dtype=np.uint16).reshape(3, 10)] * 2)
        out = self.path("out")
        cases = [
            (("7", 4, out), "no object pixel."),
            (("-0.01", 1, 1, 8, out), "bad correlation distance."),
            ((0, 1, 1, 8, out), "bad correlation distance."),
            ((11, 1, 1, 8, out), "bad correlation distance."),
            ((1, 4, 1, 8, out), "bad correlation distance."),
            ((1, 1, "-1.5", 8, out), "bad correlation distance."),
            ((1, 1, 1, 0, out), "bad BPS."),
            ((17, out), "bad BPS."),
            (("1-x", 8, out), "bad range list."),
            ((8, self.path("absent")), "temporary file write error."),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                if message == "no object pixel.":
                    # A range list that selects no value of the stack: no slice is written.
                    args = ("31-40",) + args[1:]
                result = run("vol_autocorrelation", self.path("in"), "-", *args)
                self.assertFails(result, message)
                self.assertEqual(os.listdir(out), [])
        # A slice that cannot be read once the scratch file exists; nothing is left behind.
        write_stack(self.path("bad"), [np.ones((2, 3), np.uint16)] * 3)
        with open(self.path("bad", "001.tif"), "r+b") as f:
            f.truncate(len(f.read()) - 12)
        self.assertFails(run("vol_autocorrelation", self.path("bad"), "-", 8, out),
                         self.path("bad", "001.tif") + " : unexpected end of file.")
        self.assertEqual(os.listdir(out), [])
        for count in (0, 3, 6, 9):
            self.assertUsage("vol_autocorrelation", USAGE, *range(count))


if __name__ == "__main__":
    unittest.main()
