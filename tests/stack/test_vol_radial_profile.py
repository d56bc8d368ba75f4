"""vol_radial_profile on stacks the tests write: shell counts, means and deviations against
numpy, with the default and given centres and value scales."""

import unittest

import numpy as np

from stack_slices import write_stack
from suite_test import SuiteCase, run

USAGE = "usage : vol_radial_profile orgDir nameFile {xO yO zO} {base step}"


def reference(volume, centre=None, base=0.0, step=1.0):
    """The profile lines as (shell, count, mean, deviation), from the rules of the program."""
    n, h, w = volume.shape
    if centre is None:
        centre = ((w - 1) / 2, (h - 1) / 2, (n - 1) / 2)
    reach = [max(abs(c), abs(s - 1 - c)) for c, s in zip(centre, (w, h, n))]
    shells = int(np.sqrt(reach[0] ** 2 + reach[1] ** 2 + reach[2] ** 2)) + 2
    z, y, x = np.mgrid[0:n, 0:h, 0:w].astype(float)
    distance = np.sqrt((x - centre[0]) ** 2 + (y - centre[1]) ** 2 + (z - centre[2]) ** 2)
    shell = (distance + 0.5).astype(np.int64).ravel()
    values = volume.ravel() * step + base
    count = np.bincount(shell, minlength=shells)
    sums = np.bincount(shell, weights=values, minlength=shells)
    squares = np.bincount(shell, weights=values * values, minlength=shells)
    lines = []
    for r in range(shells):
        mean = sums[r] / count[r] if count[r] else 0.0
        spread = squares[r] / count[r] - mean * mean if count[r] > 1 else 0.0
        lines.append((r, count[r], mean, np.sqrt(spread) if spread > 0 else 0.0))
    return lines


class Profile(SuiteCase):
    def profile(self, volume, *args, name="p"):
        names = write_stack(self.path(name), list(volume))
        result = self.assertOk(run("vol_radial_profile", self.path(name), names, *args))
        lines = []
        for line in result.text.splitlines():
            r, count, mean, deviation = line.split("\t")
            self.assertRegex(mean + " " + deviation, r"^-?\d+\.\d{6} \d+\.\d{6}$")
            lines.append((int(r), int(count), float(mean), float(deviation)))
        return lines

    def assertProfile(self, got, expected):
        self.assertEqual([g[:2] for g in got], [e[:2] for e in expected])
        for g, e in zip(got, expected):
            self.assertAlmostEqual(g[2], e[2], delta=1e-6 + 1e-9 * abs(e[2]))
            self.assertAlmostEqual(g[3], e[3], delta=1e-6 + 1e-9 * abs(e[3]))

    def test_three_by_three_slice(self):
        names = write_stack(self.path("t"), [np.arange(9).reshape(3, 3)])
        result = self.assertOk(run("vol_radial_profile", self.path("t"), names))
        self.assertEqual(result.text, "0\t1\t4.000000\t0.000000\n"
                                      "1\t8\t4.000000\t2.738613\n"
                                      "2\t0\t0.000000\t0.000000\n")

    def test_random_stacks_and_every_argument_form(self):
        rng = np.random.default_rng(20)
        volume = rng.integers(0, 65536, (6, 9, 11))
        cases = [
            ((), {}),
            (("-3.5", "2"), dict(base=-3.5, step=2.0)),
            (("4", "2.25", "1"), dict(centre=(4, 2.25, 1))),
            (("5", "4", "2.5", "100", "0.001"), dict(centre=(5, 4, 2.5), base=100, step=0.001)),
            # A centre outside the volume: empty inner shells, enough outer ones.
            (("-7", "30", "-2"), dict(centre=(-7, 30, -2))),
        ]
        for args, options in cases:
            with self.subTest(args=args):
                self.assertProfile(self.profile(volume, *args), reference(volume, **options))
        even = rng.integers(0, 50, (4, 4, 6))  # the default centre falls between voxels
        self.assertProfile(self.profile(even, name="e"), reference(even))

    def test_scale_doubles_mean_and_deviation(self):
        volume = np.random.default_rng(21).integers(0, 1000, (3, 5, 5))
        plain = self.profile(volume)
        doubled = self.profile(volume, "0", "2", name="d")
        for p, d in zip(plain, doubled):
            self.assertEqual(p[:2], d[:2])
            self.assertAlmostEqual(d[2], 2 * p[2], delta=2e-6)
            self.assertAlmostEqual(d[3], 2 * p[3], delta=2e-6)

    def test_bad_arguments(self):
        names = write_stack(self.path("s"), [np.ones((2, 2))])
        for args in ((), ("a",), ("a", "b", "1"), ("a", "b", "1", "2", "3", "4"),
                     ("a", "b", "1", "2", "3", "4", "5", "6")):
            self.assertUsage("vol_radial_profile", USAGE, *args)
        # Shells that cannot be held.
        for centre in ("inf", "nan", "1e300"):
            self.assertFails(run("vol_radial_profile", self.path("s"), names, centre, 0, 0),
                             "memory allocation error.")


if __name__ == "__main__":
    unittest.main()
