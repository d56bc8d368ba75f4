"""vol_misfit_direct and vol_misfit_memory_estimate: RMS differences of two stacks over a box
of displacements against a numpy brute force, and the memory figure of the loaded windows."""

import os
import unittest

import numpy as np

from slice_stack_io import full_box, misfit_lines, parse_misfit_lines, scaled_stack, write_stack
from suite_test import SuiteCase, run

USAGE = "usage : vol_misfit_direct dir1 NBS1 dir2 NBS2 {Dx1 Dy1 Dz1 Dx2 Dy2 Dz2}"
ESTIMATE_USAGE = ("usage : vol_misfit_memory_estimate Nx1 Ny1 Nz1 {Nx2 Ny2 Nz2} "
                  "{Dx1 Dy1 Dz1 Dx2 Dy2 Dz2}")


class Direct(SuiteCase):
    def stacks(self, rng, shape1, shape2):
        a = scaled_stack(self.path("one"), self.path("one.nbs"), rng, shape1)
        b = scaled_stack(self.path("two"), self.path("two.nbs"), rng, shape2)
        return a, b, [self.path("one"), self.path("one.nbs"), self.path("two"), self.path("two.nbs")]

    def assertMisfits(self, text, expected, tolerance=1e-6):
        got = parse_misfit_lines(text)
        self.assertEqual([g[:3] for g in got], [e[:3] for e in expected])
        for g, e in zip(got, expected):
            self.assertAlmostEqual(g[3], e[3], delta=tolerance + 1e-9 * abs(e[3]), msg=g)

    def test_against_numpy(self):
        rng = np.random.default_rng(11)
        a, b, args = self.stacks(rng, (3, 5, 4), (2, 3, 6))  # width and height differ
        self.assertMisfits(self.assertOk(run("vol_misfit_direct", *args)).text,
                           misfit_lines(a, b, full_box(a, b)))
        for box in ([1, -2, 0, 3, 2, 1], [-5, 0, -1, -2, 0, -1], [0, 0, 0, 0, 0, 0]):
            with self.subTest(box=box):
                self.assertMisfits(self.assertOk(run("vol_misfit_direct", *args, *box)).text,
                                   misfit_lines(a, b, box))

    def test_identical_stacks_and_single_slices(self):
        rng = np.random.default_rng(12)
        write_stack(self.path("s"), [rng.integers(0, 9, (3, 4)).astype(np.uint16)])
        lines = self.assertOk(run("vol_misfit_direct", self.path("s"), "-", self.path("s"), "-")).text.splitlines()
        self.assertEqual(len(lines), 7 * 5)  # one slice each: Dz = 0 only
        self.assertEqual({l.split("\t")[2] for l in lines}, {"0"})
        self.assertIn("0\t0\t0\t0.000000", lines)

    def test_bad_box_comes_before_any_slice_is_loaded(self):
        write_stack(self.path("s"), [np.ones((2, 3), np.uint16)] * 2)
        # A slice whose header reads but whose pixels are missing: listing works, loading fails.
        with open(self.path("s", "000.tif"), "r+b") as f:
            f.truncate(len(f.read()) - 12)  # tifffile stores the pixels after the IFD
        listing = run("vol_misfit_direct", self.path("s"), "-", self.path("s"), "-", 0, 0, 0, 0, 0, 0)
        self.assertEqual(listing.status, 1)
        self.assertNotIn("bad range", listing.err)
        for box in ([1, 0, 0, 0, 0, 0], [-3, 0, 0, 0, 0, 0], [0, 0, 0, 3, 0, 0],
                    [0, -2, 0, 0, 0, 0], [0, 0, 0, 0, 0, 2], [0, 0, 1, 0, 0, 0]):
            with self.subTest(box=box):
                self.assertFails(run("vol_misfit_direct", self.path("s"), "-", self.path("s"), "-", *box),
                                 "bad range of distance.")
        for count in (0, 3, 5, 9, 11):
            self.assertUsage("vol_misfit_direct", USAGE, *range(count))

    def test_memory_estimate(self):
        cases = [
            ((100, 100, 50), "(100*100*50+100*100*50)*2/(1024*1024)=1.907349"),
            ((10, 20, 30, 7, 5, 3), "(10*20*30+7*5*3)*2/(1024*1024)=0.011644"),
            ((10, 20, 30, 2, -3, 0, 4, 3, 5), "(8*20*30+8*20*30)*2/(1024*1024)=0.018311"),
        ]
        for args, line in cases:
            with self.subTest(args=args):
                self.assertEqual(self.assertOk(run("vol_misfit_memory_estimate", *args)).text, line + "\n")
        # The window of stack 2 is what vol_misfit_direct loads: W2 != H2, a one-sided box.
        result = run("vol_misfit_memory_estimate", 9, 4, 3, 6, 2, 3, -4, 0, 0, -1, 1, 2)
        self.assertEqual(self.assertOk(result).text, "(5*3*3+5*2*3)*2/(1024*1024)=0.000143\n")
        for args, message in [((100, 0, 50), "bad image size."), ((3, 3, 3, 3, 3, 0), "bad image size."),
                              ((5, 5, 5, 5, 0, 0, 4, 4, 4), "bad range of distance."),
                              ((5, 5, 5, 0, 0, 0, 0, 0, 5), "bad range of distance."),
                              ((0, 5, 5, 0, 0, 0, 9, 9, 9), "bad image size.")]:
            with self.subTest(args=args):
                self.assertFails(run("vol_misfit_memory_estimate", *args), message)
        for count in (0, 2, 4, 7, 13):
            self.assertUsage("vol_misfit_memory_estimate", ESTIMATE_USAGE, *range(1, count + 1))


if __name__ == "__main__":
    unittest.main()
