"""vol_misfit_fft_disk: the misfits over a box of displacements by out-of-core FFT, against
vol_misfit_direct and a numpy brute force, and its scratch files."""

import os
import unittest

import numpy as np

from slice_stack_io import full_box, misfit_lines, parse_misfit_lines, scaled_stack, write_stack
from suite_test import SuiteCase, run

USAGE = "usage : vol_misfit_fft_disk dir1 NBS1 dir2 NBS2 {Dx1 Dy1 Dz1 Dx2 Dy2 Dz2} tmp1 {tmp2}"


class FftMisfit(SuiteCase):
    def setUp(self):
        super().setUp()
        for name in ("tmp1", "tmp2"):
            os.makedirs(self.path(name))

    def tearDown(self):
        # Whatever a run did, its scratch files are gone.
        for name in ("tmp1", "tmp2"):
            self.assertEqual(os.listdir(self.path(name)), [])

    def assertClose(self, fft_text, expected, tolerance):
        got = parse_misfit_lines(fft_text)
        self.assertEqual([g[:3] for g in got], [e[:3] for e in expected])
        for g, e in zip(got, expected):
            self.assertAlmostEqual(g[3], e[3], delta=tolerance, msg=g)

    def test_equals_direct_and_numpy(self):
        rng = np.random.default_rng(21)
        shapes = [((3, 5, 7), (2, 6, 3)), ((5, 3, 2), (5, 3, 2)), ((1, 9, 6), (2, 4, 10))]
        for k, (shape1, shape2) in enumerate(shapes):
            a = scaled_stack(self.path("a%d" % k), self.path("a%d.nbs" % k), rng, shape1)
            b = scaled_stack(self.path("b%d" % k), self.path("b%d.nbs" % k), rng, shape2)
            args = [self.path("a%d" % k), self.path("a%d.nbs" % k), self.path("b%d" % k), self.path("b%d.nbs" % k)]
            full = full_box(a, b)
            boxes = [None, [1, 0, 0, full[3], full[4], full[5]],            # one side of 0
                     [full[0], full[1], full[2], -1, -1, full[5]],          # the other side
                     [full[0] + 1, 0, 0, 0, 0, 0]]
            for box in boxes:
                with self.subTest(shapes=(shape1, shape2), box=box):
                    extra = box or []
                    fft = self.assertOk(run("vol_misfit_fft_disk", *args, *extra, self.path("tmp1"), self.path("tmp2")))
                    direct = self.assertOk(run("vol_misfit_direct", *args, *extra))
                    self.assertClose(fft.text, parse_misfit_lines(direct.text), 2e-6)
                    self.assertClose(fft.text, misfit_lines(a, b, box or full), 2e-6)

    def test_identical_and_shifted_stacks(self):
        rng = np.random.default_rng(22)
        volume = rng.integers(0, 4000, (4, 6, 9)).astype(np.uint16)
        write_stack(self.path("one"), list(volume))
        write_stack(self.path("cut"), list(volume[:, :, 2:]))  # without its first two columns
        # A large base makes the rounding residues of the transforms larger than the misfit.
        with open(self.path("far.nbs"), "w") as f:
            f.write("".join("%03d.tif 1e6 1\n" % z for z in range(4)))
        for nbs in ("-", self.path("far.nbs")):
            result = self.assertOk(run("vol_misfit_fft_disk", self.path("one"), nbs, self.path("one"), nbs,
                                       self.path("tmp1")))
            lines = result.text.splitlines()
            self.assertEqual(len(lines), 17 * 11 * 7)
            self.assertTrue(all("nan" not in l for l in lines))
            self.assertIn("0\t0\t0\t0.000000", lines)
        fft = self.assertOk(run("vol_misfit_fft_disk", self.path("one"), "-", self.path("cut"), "-",
                                self.path("tmp1")))
        self.assertIn("2\t0\t0\t0.000000", fft.text.splitlines())
        direct = self.assertOk(run("vol_misfit_direct", self.path("one"), "-", self.path("cut"), "-"))
        self.assertClose(fft.text, parse_misfit_lines(direct.text), 2e-6)
        # Single slices: the default box has Dz = 0 only; a box on one side prints its own values.
        result = self.assertOk(run("vol_misfit_fft_disk", self.path("one"), "-000.tif", self.path("cut"),
                                   "-001.tif", 3, 1, 0, 5, 1, 0, self.path("tmp2")))
        self.assertEqual([l.split("\t")[:3] for l in result.text.splitlines()],
                         [[str(dx), "1", "0"] for dx in (3, 4, 5)])

    def test_failures(self):
        write_stack(self.path("s"), [np.arange(6, dtype=np.uint16).reshape(2, 3)] * 2)
        stacks = [self.path("s"), "-", self.path("s"), "-"]
        tmp = self.path("tmp1")
        for box in ([-3, 0, 0, 0, 0, 0], [0, 0, 0, 3, 0, 0], [1, 0, 0, 0, 0, 0], [0, 0, -2, 0, 0, 0]):
            with self.subTest(box=box):
                self.assertFails(run("vol_misfit_fft_disk", *stacks, *box, tmp), "bad range of distance.")
        self.assertFails(run("vol_misfit_fft_disk", *stacks, self.path("absent")), "can not create temporary file.")
        self.assertFails(run("vol_misfit_fft_disk", *stacks, tmp, self.path("absent")), "can not create temporary file.")
        # A slice that fails to read once the scratch files exist.
        write_stack(self.path("t"), [np.ones((2, 3), np.uint16)] * 3)
        with open(self.path("t", "002.tif"), "r+b") as f:
            f.truncate(len(f.read()) - 12)
        self.assertFails(run("vol_misfit_fft_disk", self.path("t"), "-", *stacks[2:], tmp, self.path("tmp2")),
                         self.path("t", "002.tif") + " : unexpected end of file.")
        for count in (0, 4, 7, 10, 13):
            self.assertUsage("vol_misfit_fft_disk", USAGE, *range(count))


if __name__ == "__main__":
    unittest.main()
