"""proj_transmission_image (a sinogram back to a transmission image) and recon_valid_disc
(masks of the reconstruction circle)."""

import math
import os
import unittest

import numpy as np
import tifffile

from suite_test import SuiteCase, read_tiff_array, run, sinogram_bytes, tool, write_sinogram

TRANSMISSION_USAGE = "usage : proj_transmission_image SG_XP_array {dr} {t0 dt} BPS SG_XT_TIFF"
DISC_USAGE = "usage : recon_valid_disc N {r0/dr TIFF}"


class TransmissionImage(SuiteCase):
    def setUp(self):
        super().setUp()
        # Rows are projections: transmissions 1, 1/2, ~0, and above 1 for a negative p.
        self.rows = [[0.0, math.log(2), 50.0], [-0.5, math.log(2) / 2, 1e300], [0.1, 0.2, 0.3],
                     [float("nan"), 0.0, 0.0]]
        write_sinogram(self.path("s"), self.rows)

    def levels(self, *args, input=None):
        self.assertOk(run("proj_transmission_image", *args, self.path("t.tif"), input=input))
        levels, description = read_tiff_array(self.path("t.tif"))
        self.assertIsNone(description)
        return levels

    def test_default_scale(self):
        levels = self.levels(self.path("s"), 8)
        self.assertEqual(levels.shape, (4, 3))  # W columns, one row per projection
        self.assertEqual(levels[0].tolist(), [255, 128, 0])  # 127.5 goes up
        self.assertEqual(levels[1, 0], 255)  # T > 1 saturates
        expected = [int(math.exp(-p) * 255 + 0.5) for p in self.rows[2]]
        self.assertEqual(levels[2].tolist(), expected)
        self.assertEqual(levels[3, 0], 0)  # not a number
        # dr scales p before the exponential; "-" reads the standard input.
        with open(self.path("s"), "rb") as f:
            data = f.read()
        levels = self.levels("-", 2, 8, input=data)
        self.assertEqual(levels[1, 1], 128)
        self.assertEqual(levels[0, 1], 64)

    def test_given_scale(self):
        # Level 0 stands for 0.25 and steps are 0.01: 1 gives 75, 0.5 gives 25, below 0.25
        # gives 0.
        levels = self.levels(self.path("s"), "0.25", "0.01", 8)
        self.assertEqual(levels[0].tolist(), [75, 25, 0])
        levels = self.levels(self.path("s"), 1, "0.25", "0.001", 16)
        self.assertEqual(levels[0, 1], 250)
        self.assertEqual(levels[1, 0], 1399)  # exp(0.5) = 1.6487: (1.6487 - 0.25) / 0.001
        # With 8 bits the top level stands for 0.505: transmissions above it saturate.
        levels = self.levels(self.path("s"), "0.25", "0.001", 8)
        self.assertEqual(levels[0].tolist(), [255, 250, 0])

    def test_errors(self):
        out = self.path("t.tif")
        with open(self.path("short"), "wb") as f:
            f.write(sinogram_bytes(self.rows)[:-3])
        with open(self.path("claims"), "wb") as f:
            f.write(b"50000 50000\n" + bytes(16))
        cases = [
            ((self.path("none"), 8, out), "sinogram file not found."),
            ((self.path("claims") + "x", 8, out), "sinogram file not found."),
            ((self.path("claims"), 8, out), "sinogram data read error."),
            ((self.path("short"), 8, out), "sinogram data read error."),
            ((self.path("s"), 17, out), "bad sinogram image BPS."),
            ((self.path("s"), 0, 0, 8, out), "bad value step."),
            ((self.path("s"), "nan", "0.1", 8, out), "bad value base."),
            ((self.path("s"), 0, 8, out), "bad detector interval."),
            ((self.path("s"), "inf", 0, 1, 8, out), "bad detector interval."),
        ]
        for args, message in cases:
            self.assertFails(run("proj_transmission_image", *args), message)
        self.assertFails(run("proj_transmission_image", "-", 8, out, input=b"3 0\n"),
                         "bad number of sinogram data.")
        self.assertUsage("proj_transmission_image", TRANSMISSION_USAGE, self.path("s"), out)
        self.assertUsage("proj_transmission_image", TRANSMISSION_USAGE, "a", 1, 2, 3, 4, 5, 6)
        self.assertFalse(os.path.exists(out))


def expected_disc(n, radius):
    c = (n - 1) / 2
    y, x = np.mgrid[:n, :n]
    return ((x - c) ** 2 + (y - c) ** 2 < radius ** 2).astype(np.uint8)


class ValidDisc(SuiteCase):
    def mask(self, name):
        """The stored bits (1 inside): tifffile reads them as stored, after tiffcp has undone
        the LZW compression (Pillow would apply the min-is-white interpretation)."""
        self.assertIsNone(read_tiff_array(self.path(name))[1])
        plain = self.path(name + ".raw.tif")
        self.assertEqual(tool("tiffcp", "-c", "none", self.path(name), plain).status, 0)
        return tifffile.imread(plain).astype(np.uint8)

    def test_discs(self):
        self.assertOk(run("recon_valid_disc", 512, "-255.5", self.path("a.tif")))
        self.assertIn("Bits/Sample: 1", tool("tiffinfo", self.path("a.tif")).text)
        a = self.mask("a.tif")
        self.assertTrue(np.array_equal(a, expected_disc(512, 255.5)))
        # Corners out, centre in; the middle of the left edge lies just outside the radius.
        self.assertEqual((a[0, 0], a[255, 255], a[255, 1], a[255, 0]), (0, 1, 1, 0))
        self.assertOk(run("recon_valid_disc", 512, "-100", self.path("b.tif")))
        self.assertTrue(np.array_equal(self.mask("b.tif"), expected_disc(512, 100)))
        # Points exactly on the circle are outside: radius 2 about (2, 2) in a 5 x 5 image.
        self.assertOk(run("recon_valid_disc", 5, "-2", self.path("c.tif")))
        self.assertEqual(self.mask("c.tif")[2].tolist(), [0, 1, 1, 1, 0])

    def test_pairs_from_the_standard_input_and_bad_offsets(self):
        script = "-3 %s\n-1.5   %s\n0 %s\n-7 %s\nnan %s\nleft-over" % tuple(
            self.path(n) for n in ("a.tif", "b.tif", "c.tif", "d.tif", "e.tif"))
        result = self.assertOk(run("recon_valid_disc", 8, input=script))
        self.assertEqual(result.err.splitlines(), [
            "0 for %s : bad detector offset (warning)." % self.path("c.tif"),
            "-7 for %s : bad detector offset (warning)." % self.path("d.tif"),
            "nan for %s : bad detector offset (warning)." % self.path("e.tif"),
        ])
        self.assertTrue(np.array_equal(self.mask("a.tif"), expected_disc(8, 3)))
        self.assertTrue(np.array_equal(self.mask("b.tif"), expected_disc(8, 1.5)))
        for name in ("c.tif", "d.tif", "e.tif"):  # written all zero after the warning
            self.assertEqual(int(self.mask(name).sum()), 0)
        self.assertFalse(os.path.exists(self.path("left-over")))
        self.assertOk(run("recon_valid_disc", 8, input=""))

    def test_errors(self):
        self.assertFails(run("recon_valid_disc", 0, -1, self.path("a.tif")), "bad detector number.")
        self.assertFails(run("recon_valid_disc", "x", input=""), "bad detector number.")
        self.assertUsage("recon_valid_disc", DISC_USAGE)
        self.assertUsage("recon_valid_disc", DISC_USAGE, 8, -3)
        self.assertFails(run("recon_valid_disc", 8, -3, self.path("no", "a.tif")),
                         self.path("no", "a.tif") + " : file not stored.")


if __name__ == "__main__":
    unittest.main()
