"""vol_mosaic_average and its build that counts stored zeros: stacks placed by displacement,
per-voxel means of their scaled values, against a numpy model of the mosaic."""

import os
import unittest

import numpy as np

from slice_stack_io import quantise, read_slice, write_nbs, write_stack
from stack_test import Tiff
from suite_test import SuiteCase, run

USAGE = ("usage : vol_mosaic_average {(dir[1] NBS[1] Dx[1] Dy[1] Dz[1]) ...\n"
         "                (dir[N] NBS[N] Dx[N] Dy[N] Dz[N])}\n"
         "               none {base step} BPS {x1 y1 z1 x2 y2 z2} dir")
BUILDS = {"vol_mosaic_average": False, "vol_mosaic_average_zeros": True}


def mosaic(stacks, none, box=None, count_zeros=False):
    """The mean grid of stacks given as (volume [z][y][x] of samples, bases, steps, dx, dy, dz),
    over the box (x1, y1, z1, x2, y2, z2) or the union of the stacks."""
    if box is None:
        lows = [min(s[3 + a] for s in stacks) for a in range(3)]
        highs = [max(s[3 + a] + s[0].shape[2 - a] - 1 for s in stacks) for a in range(3)]
        box = lows + highs
    x1, y1, z1, x2, y2, z2 = box
    sums = np.zeros((z2 - z1 + 1, y2 - y1 + 1, x2 - x1 + 1))
    counts = np.zeros_like(sums)
    for volume, bases, steps, dx, dy, dz in stacks:
        for s in range(volume.shape[0]):
            for y in range(volume.shape[1]):
                for x in range(volume.shape[2]):
                    gx, gy, gz = x + dx, y + dy, s + dz
                    if not (x1 <= gx <= x2 and y1 <= gy <= y2 and z1 <= gz <= z2):
                        continue
                    sample = volume[s, y, x]
                    if sample == 0 and not count_zeros:
                        continue
                    sums[gz - z1, gy - y1, gx - x1] += sample * steps[s] + bases[s]
                    counts[gz - z1, gy - y1, gx - x1] += 1
    with np.errstate(invalid="ignore", divide="ignore"):
        return np.where(counts > 0, sums / np.maximum(counts, 1), none)


class Mosaic(SuiteCase):
    def stack(self, name, volume, scales=None):
        directory = self.path(name)
        names = write_stack(directory, list(volume))
        if scales is None:
            return directory, "-"
        return directory, write_nbs(self.path(name + ".nbs"),
                                    [(n, b, s) for n, (b, s) in zip(names, scales)])

    def out(self):
        directory = self.path("out")
        os.makedirs(directory, exist_ok=True)
        return directory

    def check_slices(self, result, out, expected, bits, base=None, step=None):
        """Every output slice against the expected values, the printed lines and descriptions."""
        self.assertOk(result)
        digits = len(str(len(expected) - 1))
        lines = result.text.splitlines()
        self.assertEqual(len(lines), len(expected))
        for k, values in enumerate(expected):
            name = "%0*d" % (digits, k)
            least, largest = values.min(), values.max()
            b, s = (base, step) if base is not None else (least, (largest - least) / ((1 << bits) - 1))
            text = "%f\t%f\t%f\t%18.16f" % (least, largest, b, s)
            self.assertEqual(lines[k], name + "\t" + text)
            path = os.path.join(out, name + ".tif")
            self.assertEqual(Tiff(path).description, text)
            self.assertEqual(Tiff(path).bits, bits)
            np.testing.assert_array_equal(read_slice(path), quantise(values, b, s, bits), name)

    def test_two_overlapping_stacks_in_both_builds(self):
        one = np.array([[[1, 2, 0], [3, 4, 5]]], np.uint16)
        two = np.array([[[10, 0], [20, 30]]], np.uint16)
        d1, n1 = self.stack("one", one)
        d2, n2 = self.stack("two", two)
        for program, zeros in BUILDS.items():
            with self.subTest(program):
                out = self.out()
                # The union box, automatic scale.
                result = run(program, d1, n1, 0, 0, 0, d2, n2, 1, 1, 0, -1, 8, out)
                stacks = [(one, [0], [1], 0, 0, 0), (two, [0], [1], 1, 1, 0)]
                self.check_slices(result, out, mosaic(stacks, -1, count_zeros=zeros), 8)
                # A box larger than the union: the rest is `none`; a given scale.
                box = [-1, 0, 0, 3, 3, 0]
                result = run(program, d1, n1, 0, 0, 0, d2, n2, 1, 1, 0, 2.5, 0, 0.5, 4, *box, out)
                expected = mosaic(stacks, 2.5, box, zeros)
                self.assertEqual(expected[0, 0, 0], 2.5)
                self.check_slices(result, out, expected, 4, 0, 0.5)

    def test_stored_zeros_count_only_in_the_zeros_build(self):
        # Pixel (1, 0) holds a stored 0 in both stacks: no data, or the mean of their bases.
        one = np.array([[[7, 0]]], np.uint16)
        two = np.array([[[0, 0]]], np.uint16)
        d1, n1 = self.stack("one", one, [(1.0, 2.0)])
        d2, n2 = self.stack("two", two, [(3.0, 1.0)])
        values = {}
        for program in BUILDS:
            out = self.out()
            self.assertOk(run(program, d1, n1, 0, 0, 0, d2, n2, 0, 0, 0, -4, -10, 1, 8, out))
            values[program] = read_slice(os.path.join(out, "0.tif"))[0].tolist()
        self.assertEqual(values["vol_mosaic_average"], [25, 6])  # 7 * 2 + 1 = 15; none -4
        self.assertEqual(values["vol_mosaic_average_zeros"], [19, 12])  # (15 + 3) / 2; (1 + 3) / 2

    def test_value_scales_displacements_along_z_and_two_digit_names(self):
        rng = np.random.default_rng(4)
        one = rng.integers(0, 50, (3, 4, 5)).astype(np.uint16)
        two = rng.integers(0, 50, (2, 3, 2)).astype(np.uint16)
        s1 = [(0.5, 2.0), (-3.0, 1.5), (10.0, 0.25)]
        s2 = [(1.0, 1.0), (2.0, 3.0)]
        d1, n1 = self.stack("one", one, s1)
        d2, n2 = self.stack("two", two, s2)
        stacks = [(one, [b for b, _ in s1], [s for _, s in s1], 2, -1, 0),
                  (two, [b for b, _ in s2], [s for _, s in s2], 0, 1, 9)]
        for program, zeros in BUILDS.items():
            with self.subTest(program):
                out = self.out()
                result = run(program, d1, n1, 2, -1, 0, d2, n2, 0, 1, 9, 0, 12, out)
                expected = mosaic(stacks, 0, count_zeros=zeros)
                self.assertEqual(len(expected), 11)  # slices 00 .. 10, 3 to 8 all `none`
                self.check_slices(result, out, expected, 12)
                self.assertEqual(sorted(os.listdir(out))[:2], ["00.tif", "01.tif"])

    def test_stacks_from_standard_input(self):
        rng = np.random.default_rng(5)
        one = rng.integers(1, 9, (1, 2, 3)).astype(np.uint16)
        two = rng.integers(1, 9, (2, 2, 2)).astype(np.uint16)
        d1, _ = self.stack("one", one)
        d2 = self.path("two")
        write_stack(d2, list(two), ["a.tif", "c.tif"])
        both = mosaic([(one, [0], [1], 0, 0, 0), (two, [0, 0], [1, 1], 1, 0, 0)], 0)
        first = mosaic([(one, [0], [1], 0, 0, 0)], 0)
        cases = [
            ("single quotes", "%s - 0 0 0\n%s '-a.tif c.tif'\t1 0 0\n" % (d1, d2), both),
            ("double quotes", '%s "-000.tif" 0 0 0\n  %s "-a.tif c.tif" 1 0 0' % (d1, d2), both),
            ("quoted parts inside a word", "%s - 0 0 0 %s -'a.tif'' c.tif' 1 0 0" % (d1, d2), both),
            ("a stack without its integers ends the list",
             "%s - 0 0 0\n%s '-a.tif c.tif' 1 0\n" % (d1, d2), first),
            ("the input ends inside a quote", "%s - 0 0 0 %s '-a.tif c.tif" % (d1, d2), first),
        ]
        for name, text, expected in cases:
            with self.subTest(name):
                out = self.out()
                self.check_slices(run("vol_mosaic_average", 0, 8, out, input=text), out, expected, 8)
        self.assertFails(run("vol_mosaic_average", 0, 8, self.out(), input=""), "no image.")
        self.assertFails(run("vol_mosaic_average", 0, 8, self.out(), input="%s -a.tif c.tif 0 0 0" % d2),
                         "no image.")

    def test_failures(self):
        good = np.array([[[1, 2], [3, 4]]], np.uint16)
        d, n = self.stack("good", good)
        write_stack(self.path("sizes"), [np.arange(6, dtype=np.uint16).reshape(2, 3),
                                         np.ones((2, 2), np.uint16), np.ones((1, 3), np.uint16)])
        write_nbs(self.path("two.nbs"), [("000.tif", 1)])
        out = self.out()
        cases = [
            ((d, n, 0, 0, 0, 0, 8, self.path("absent")), self.path("absent", "0.tif") + " : file not stored."),
            ((d, n, 0, 0, 0, 0, 0, out), "bad BPS."),
            ((d, n, 0, 0, 0, 0, 17, out), "bad BPS."),
            ((d, n, 0, 0, 0, 0, 0, 0, 8, out), "bad step."),
            ((d, n, 0, 0, 0, 0, 1, -1, 8, out), "bad step."),
            ((d, n, 0, 0, 0, 0, 8, 2, 0, 0, 5, 1, 0, out), "bad area."),  # x1 > x2
            ((d, n, 0, 0, 0, 0, 8, 2, 0, 0, 3, 1, 0, out), "bad area."),  # beyond the union
            ((d, n, 0, 0, 0, 0, 8, 0, 0, -3, 1, 1, -1, out), "bad area."),
            ((self.path("sizes"), "-", 0, 0, 0, 0, 8, out), self.path("sizes", "001.tif") + " : bad image size."),
            ((self.path("good"), self.path("two.nbs"), 0, 0, 0, 0, 8, out), self.path("two.nbs") + " : missing base or step."),
            ((d, n, 0, 0, 0, "1e999", 8, out), USAGE),  # `none` not finite
        ]
        for args, message in cases:
            with self.subTest(args=args):
                self.assertFails(run("vol_mosaic_average", *args), message)
        for count in (0, 1, 2, 4, 7, 12):
            self.assertUsage("vol_mosaic_average", USAGE, *range(count))
        # Slices before the bad one stay: slice 0 of the first stack had the right size.
        self.assertTrue(os.path.exists(os.path.join(out, "0.tif")))

    def test_constant_slice_warns_and_writes_zeros(self):
        d, n = self.stack("flat", np.full((1, 2, 3), 9, np.uint16))
        out = self.out()
        for program in BUILDS:
            result = run(program, d, n, 0, 0, 0, 0, 8, out)
            self.assertEqual(result.status, 0)
            self.assertEqual(result.err, "no value range (warning).\n")
            self.assertEqual(result.text, "0\t9.000000\t9.000000\t9.000000\t0.0000000000000000\n")
            np.testing.assert_array_equal(read_slice(os.path.join(out, "0.tif")), np.zeros((2, 3)))


if __name__ == "__main__":
    unittest.main()
