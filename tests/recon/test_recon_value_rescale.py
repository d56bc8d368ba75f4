"""recon_value_rescale: the common scale from the descriptions or the given f0 df BPS, the
re-quantised levels and descriptions of every form, the histogram, skipped slices and the
messages. Fixture slices are written with tifffile; outputs are read with Pillow."""

import os
import unittest

import numpy as np
import tifffile

from suite_test import SuiteCase, read_tiff_array, run

USAGE = "usage : recon_value_rescale srcDir nameFile {f0 df BPS} {dstDir}"
UNUSABLE = "no or bad image description(s)."
HEAD = "1\t-32\n90\t0\n"  # the first four fields of a reconstructed slice


def expected_levels(levels, bits, form, a, b, f0, df, top):
    """The new levels of stored levels at `bits` bits, whose description gives (a, b): min and
    max (form 'range') or f0 and df (form 'scale'); the same operations as the program."""
    p = levels.astype(float)
    v = a + p * b if form == "scale" else a + p * (b - a) / (2 ** bits - 1)
    lo, high = f0 - df / 2, f0 + top * df
    q = np.where(v < lo, 0, np.where(v < high, np.trunc((v - lo) / df), top))
    return np.minimum(q, top).astype(int)


def scale_text(f0, df):
    text = ("%f\t%20.18f" % (f0, df)).rstrip("0")
    return text[:-1] if text.endswith(".") else text


def histogram_lines(counts, lo, df):
    return ["%d\t%f\t%f\t%d" % (q, lo + q * df, lo + (q + 1) * df, c)
            for q, c in enumerate(counts) if c]


class Rescale(SuiteCase):
    def setUp(self):
        super().setUp()
        self.src = self.path("src")
        self.dst = self.path("dst")
        os.makedirs(self.src)
        os.makedirs(self.dst)

    def slice(self, name, levels, description=None):
        tifffile.imwrite(os.path.join(self.src, name), levels, description=description,
                         metadata=None)

    def output(self, name):
        return read_tiff_array(os.path.join(self.dst, name))

    def test_common_scale(self):
        a = np.arange(256, dtype=np.uint8).reshape(16, 16)
        b = a[::-1].copy()
        self.slice("a.tif", a, HEAD + "-0.100000\t0.500000")
        self.slice("b.tif", b, HEAD + "-0.200000\t0.400000")
        result = self.assertOk(run("recon_value_rescale", self.src, "-", self.dst))
        self.assertEqual(result.err, "-0.200000\t0.500000\n")
        f0, df = -0.2, (0.5 - -0.2) / 255
        counts = np.zeros(256, dtype=int)
        for name, levels, low, high in (("a.tif", a, -0.1, 0.5), ("b.tif", b, -0.2, 0.4)):
            got, description = self.output(name)
            want = expected_levels(levels, 8, "range", low, high, f0, df, 255)
            self.assertTrue(np.array_equal(got, want), name)
            self.assertEqual(description, HEAD + "%s\t%s\n" % ("%f" % low, "%f" % high) +
                             scale_text(f0, df))
            counts += np.bincount(want.ravel(), minlength=256)
        # Exactly -0.2 is level 0 and exactly 0.5 level 255.
        self.assertEqual(self.output("b.tif")[0][15, 0], 0)
        self.assertEqual(self.output("a.tif")[0][15, 15], 255)
        self.assertEqual(result.text.splitlines(), histogram_lines(counts, f0 - df / 2, df))
        # Without dstDir: the same histogram, nothing written.
        for name in os.listdir(self.dst):
            os.remove(os.path.join(self.dst, name))
        again = self.assertOk(run("recon_value_rescale", self.src, "-"))
        self.assertEqual((again.text, again.err), (result.text, result.err))
        self.assertEqual(os.listdir(self.dst), [])

    def test_given_scale_and_description_forms(self):
        levels = (np.arange(64, dtype=np.uint8).reshape(8, 8) * 3)
        # Quantised with f0 0.5, df 0.01 and re-quantised with the same scale: every level stays.
        self.slice("8.tif", levels, HEAD + "0.1\t2.9\n0.5\t0.01")
        self.slice("3.tif", levels, "note\t0.5\t0.01")
        self.slice("4.tif", levels, "0\t1\n0.5\t0.01")
        self.slice("2.tif", levels, "0.5\t3.05")
        self.slice("6.tif", levels, HEAD + "0.5\t3.05")
        result = self.assertOk(run("recon_value_rescale", self.src, "-", "0.5", "0.01", 8,
                                   self.dst))
        self.assertEqual(result.err, "")
        for name in ("8.tif", "3.tif", "4.tif"):
            self.assertTrue(np.array_equal(self.output(name)[0], levels), name)
        self.assertEqual(self.output("8.tif")[1], HEAD + "0.1\t2.9\n0.5\t0.01")
        self.assertEqual(self.output("3.tif")[1], "note\t0.5\t0.01")
        self.assertEqual(self.output("4.tif")[1], "0\t1\n0.5\t0.01")
        self.assertEqual(self.output("2.tif")[1], "0.5\t3.05\n0.5\t0.01")
        self.assertEqual(self.output("6.tif")[1], HEAD + "0.5\t3.05\n0.5\t0.01")
        for name in ("2.tif", "6.tif"):
            want = expected_levels(levels, 8, "range", 0.5, 3.05, 0.5, 0.01, 255)
            self.assertTrue(np.array_equal(self.output(name)[0], want), name)
        # A coarser scale at 4 bits: values below lo are 0, from high on 15 (Pillow widens
        # 4-bit samples to 8 bits, 15 to 255).
        self.assertOk(run("recon_value_rescale", self.src, "-", "1", "0.08", 4, self.dst))
        got = self.output("8.tif")[0] // 17
        self.assertTrue(np.array_equal(got, expected_levels(levels, 8, "scale", 0.5, 0.01, 1, 0.08,
                                                            15)))
        self.assertEqual((got.min(), got.max()), (0, 15))

    def test_mixed_depths_and_skipped_slices(self):
        self.slice("a.tif", np.array([[0, 255]], dtype=np.uint8), "0\t1")
        self.slice("b.tif", np.array([[0, 65535]], dtype=np.uint16), "note\t-1\t0.0001")
        self.slice("c.tif", np.array([[1, 2]], dtype=np.uint8), "1 2 3 4 5")
        self.slice("d.tif", np.array([[1, 2]], dtype=np.uint8))
        self.slice("e.tif", np.array([[1, 2]], dtype=np.uint8), "nan\t1")
        self.slice("f.tif", np.array([[1, 2]], dtype=np.uint8), "0\tinf")
        result = self.assertOk(run("recon_value_rescale", self.src, "-", self.dst))
        self.assertEqual(result.err.splitlines(), [
            "-1.000000\t5.553500",
            "c.tif : bad image description.",
            "d.tif : no image description.",
            "e.tif : bad image description.",
            "f.tif : bad image description.",
        ])
        self.assertEqual(sorted(os.listdir(self.dst)), ["a.tif", "b.tif"])
        for name in ("a.tif", "b.tif"):
            levels, _ = self.output(name)
            self.assertEqual(levels.dtype, np.uint16, name)
        self.assertEqual(self.output("b.tif")[0].tolist(), [[0, 65535]])
        self.assertEqual(sum(int(line.split("\t")[3]) for line in result.text.splitlines()), 4)

    def test_errors(self):
        self.slice("a.tif", np.zeros((2, 2), dtype=np.uint8), "0.5\t0.5")
        self.assertFails(run("recon_value_rescale", self.src, "-"), UNUSABLE)
        self.slice("a.tif", np.zeros((2, 2), dtype=np.uint8))
        self.assertFails(run("recon_value_rescale", self.src, "-"), UNUSABLE)
        self.slice("a.tif", np.zeros((2, 2), dtype=np.uint8), "-1e308\t1e308")
        self.assertFails(run("recon_value_rescale", self.src, "-"), UNUSABLE)
        cases = [
            (("0", "0", 8), "bad CT-value step."),
            (("0", "-1", 8), "bad CT-value step."),
            (("0", "nan", 8), "bad CT-value step."),
            (("inf", "1", 8), "bad CT-value base."),
            (("0", "1", 17), "bad BPS."),
            (("0", "1", 0), "bad BPS."),
        ]
        for scale, message in cases:
            self.assertFails(run("recon_value_rescale", self.src, "-", *scale), message)
        for count in (1, 4, 7):
            self.assertUsage("recon_value_rescale", USAGE, *([self.src] * count))
        self.assertEqual(os.listdir(self.dst), [])


if __name__ == "__main__":
    unittest.main()
