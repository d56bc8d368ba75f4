"""img_pair_correlation and img_autocorrelation against scipy's correlate2d, and
img_label_moments and img_weighted_moments against numpy's eigen-decomposition of the second
moments."""

import math
import unittest

import numpy as np
import tifffile
from PIL import Image
from scipy.signal import correlate2d

from suite_test import SuiteCase, run


def expected_correlation(f, dx_range, dy_range, bits):
    """The normalised lag window of R(dx, dy) = sum f(p) f(p + (dx, dy))."""
    f = f.astype(float)
    h, w = f.shape
    full = correlate2d(f, f, mode="full")  # R at (h - 1 + dy, w - 1 + dx)
    window = full[h - dy_range:h - 1 + dy_range, w - dx_range:w - 1 + dx_range]
    dy = np.arange(-(dy_range - 1), dy_range)[:, None]
    dx = np.arange(-(dx_range - 1), dx_range)[None, :]
    top = 2 ** bits - 1
    m = full[h - 1, w - 1] / (w * h)
    v = window * ((top / m) / (h - abs(dy))) / (w - abs(dx))
    return np.where(v <= top, np.trunc(v + 0.5), top), m


def moments(points, weights, ux, uy):
    """Centroid, angle of the axis of smaller moment and spreads (2 sigma) of pixel rectangles."""
    x = (points[:, 0] + 0.5) * ux
    y = (points[:, 1] + 0.5) * uy
    n = weights.sum()
    mx, my = (weights * x).sum() / n, (weights * y).sum() / n
    cov = np.array([[(weights * (x - mx) ** 2).sum() / n + ux * ux / 12, (weights * (x - mx) * (y - my)).sum() / n],
                    [0, (weights * (y - my) ** 2).sum() / n + uy * uy / 12]])
    cov[1, 0] = cov[0, 1]
    values, vectors = np.linalg.eigh(cov)
    angle = math.degrees(math.atan2(vectors[1, 0], vectors[0, 0])) % 180
    return mx, my, angle, 2 * math.sqrt(values[0]), 2 * math.sqrt(values[1])


class Correlation(SuiteCase):
    def write(self, name, image):
        tifffile.imwrite(self.path(name), image)
        return self.path(name)

    def correlate(self, program, *args):
        result = self.assertOk(run(program, *args))
        lines = result.text.split("\n")
        return np.array(Image.open(args[-1])).astype(float), lines

    def test_pair_counts_exact_and_fft_within_one_level(self):
        rng = np.random.default_rng(3)
        image = rng.integers(0, 4, size=(21, 101)).astype(np.uint16)
        path = self.write("phase.tif", image)
        mask = (image == 2) | (image == 3)
        cases = [((), 101, 21), (("7", "5"), 7, 5), (("-0.5", "1"), 51, 1), (("101", "21"), 101, 21)]
        for lags, dx, dy in cases:
            with self.subTest(lags=lags):
                expected, m = expected_correlation(mask, dx, dy, 12)
                out = self.path("pair.tif")
                pair, lines = self.correlate("img_pair_correlation", path, "2-3", *lags, 12, out)
                self.assertEqual(lines[:2], ["101\t21", "%d\t%d" % (dx, dy)])
                self.assertAlmostEqual(float(lines[2]), m, places=6)
                np.testing.assert_array_equal(pair, expected)
                fft, _ = self.correlate("img_autocorrelation", path, "2-3", *lags, 12, self.path("fft.tif"))
                self.assertLessEqual(np.abs(fft - pair).max(), 1)

    def test_grey_values_single_pixel_and_cap(self):
        rng = np.random.default_rng(4)
        grey = rng.integers(0, 1000, size=(30, 40)).astype(np.uint16)
        expected, _ = expected_correlation(grey, 9, 6, 16)
        fft, _ = self.correlate("img_autocorrelation", self.write("g.tif", grey), 9, 6, 16, self.path("o.tif"))
        self.assertLessEqual(np.abs(fft - expected).max(), 1)

        single = np.zeros((5, 8), np.uint8)
        single[2, 3] = 1
        for program, args in [("img_pair_correlation", ("1",)), ("img_autocorrelation", ())]:
            with self.subTest(program=program):
                out, lines = self.correlate(program, self.write("s.tif", single), *args, 8, self.path("s_out.tif"))
                self.assertEqual(out.shape, (9, 15))
                self.assertAlmostEqual(float(lines[2]), 1 / 40, places=6)
                peak = np.zeros((9, 15))
                peak[4, 7] = 255
                np.testing.assert_allclose(out, peak, atol=0 if program == "img_pair_correlation" else 1)

        # Two pixels at opposite corners: the corner lags have one pair each and overflow M.
        corners = np.zeros((4, 4), np.uint8)
        corners[0, 0] = corners[3, 3] = 1
        out, _ = self.correlate("img_pair_correlation", self.write("c.tif", corners), "1", 8, self.path("c_out.tif"))
        self.assertEqual((out[6, 6], out[0, 0], out[3, 3], out[3, 4]), (255, 255, 255, 0))

    def test_failures(self):
        path = self.write("f.tif", np.zeros((4, 6), np.uint8))
        auto_usage = "usage : img_autocorrelation orgTIFF {rangeList} {Dx Dy} BPS newTIFF"
        pair_usage = "usage : img_pair_correlation orgTIFF rangeList {Dx Dy} BPS newTIFF"
        self.assertUsage("img_autocorrelation", auto_usage, path, "8")
        self.assertUsage("img_pair_correlation", pair_usage, path, "8", self.path("o.tif"))
        cases = [
            (("0", "2", "8"), "bad correlation distance."), (("7", "2", "8"), "bad correlation distance."),
            (("3", "5", "8"), "bad correlation distance."), (("-nan", "2", "8"), "bad correlation distance."),
            (("3", "2", "0"), "bad BPS."), (("3", "2", "17"), "bad BPS."),
            (("3", "2", "8"), "no object pixel."),
        ]
        for args, message in cases:
            for program in ("img_autocorrelation", "img_pair_correlation"):
                with self.subTest(program=program, args=args):
                    result = run(program, path, "1", *args, self.path("o.tif"))
                    self.assertFails(result, message)
                    self.assertTrue(result.text.startswith("6\t4\n"))


class Moments(SuiteCase):
    def write(self, image):
        tifffile.imwrite(self.path("m.tif"), image)
        return self.path("m.tif")

    def lines(self, program, image, ux=1, uy=1):
        return [[float(v) for v in line.split("\t")]
                for line in self.assertOk(run(program, self.write(image), ux, uy)).text.splitlines()]

    def test_literal_examples(self):
        single = np.zeros((3, 3), np.uint8)
        single[0, 0] = 1
        bar = np.zeros((2, 12), np.uint8)
        bar[0, :10] = 1
        diagonal = np.zeros((10, 10), np.uint8)
        diagonal[np.arange(10), np.arange(10)] = 1
        third = math.sqrt(1 / 3)
        cases = [(single, 1, 1, [1, 1, 0.5, 0.5, 0, third, third]),
                 (single, 2, 1, [1, 1, 1, 0.5, 90, third, 2 * third]),
                 (bar, 1, 1, [1, 10, 5, 0.5, 90, third, math.sqrt(100 / 3)]),
                 (diagonal, 1, 1, [1, 10, 5, 5, 135, 0.57735, 8.1445])]
        for image, ux, uy, expected in cases:
            with self.subTest(expected=expected):
                label = self.lines("img_label_moments", image, ux, uy)
                self.assertEqual([row[0] for row in label], [0, 1])  # the background is a label too
                np.testing.assert_allclose(label[1], expected, atol=1e-4)
                weighted = self.lines("img_weighted_moments", image * 7, ux, uy)
                self.assertEqual(weighted[0][2], 7 * expected[1])
                np.testing.assert_allclose(weighted[1], expected[2:], atol=1e-4)

    def test_random_images_against_numpy(self):
        rng = np.random.default_rng(8)
        labels = np.zeros((33, 47), np.uint16)
        yy, xx = np.mgrid[:33, :47]
        labels[((xx - 20) / 15) ** 2 + ((yy - 14) / 6) ** 2 < 1] = 3
        labels[(xx + yy > 60) & (xx - yy < 10)] = 1000
        labels[rng.random(labels.shape) < 0.05] = 9
        ux, uy = 0.7, 1.3
        out = {int(row[0]): row for row in self.lines("img_label_moments", labels, ux, uy)}
        self.assertEqual(sorted(out), sorted(int(v) for v in np.unique(labels)))
        for value, row in out.items():
            ys, xs = np.nonzero(labels == value)
            expected = moments(np.stack([xs, ys], 1), np.ones(len(xs)), ux, uy)
            self.assertEqual(row[1], len(xs))
            np.testing.assert_allclose(row[2:], expected, rtol=2e-5, atol=1e-3)

        weights = rng.integers(0, 65536, size=(19, 23)).astype(np.uint16)
        first, second = self.lines("img_weighted_moments", weights, ux, uy)
        ys, xs = np.nonzero(np.ones_like(weights))
        self.assertEqual(first, [23, 19, float(weights.sum(dtype=np.uint64))])
        expected = moments(np.stack([xs, ys], 1), weights[ys, xs].astype(float), ux, uy)
        np.testing.assert_allclose(second, expected, rtol=2e-5, atol=1e-3)

    def test_failures(self):
        path = self.write(np.zeros((2, 3), np.uint8))
        for program in ("img_label_moments", "img_weighted_moments"):
            with self.subTest(program=program):
                self.assertUsage(program, "usage : %s TIFF unitX unitY" % program, path, "1")
                for units in (("0", "1"), ("1", "-2"), ("x", "1"), ("1", "nan"), ("inf", "1")):
                    self.assertFails(run(program, path, *units), "bad unit length.")
        result = run("img_weighted_moments", path, 1, 1)
        self.assertFails(result, "no object.")
        self.assertEqual(result.text, "3\t2\t0\n")


if __name__ == "__main__":
    unittest.main()
