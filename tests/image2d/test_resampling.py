"""chroma_reduce_average against the exact overlap weights (non-integer block sizes with a
partial last block), img_enlarge_bilinear against scipy's bilinear map_coordinates and the
worked rows, the replications exactly numpy.repeat; sizes, depths and the refusals."""

import os
import unittest

import numpy as np
from scipy import ndimage

from suite_test import SuiteCase, run
from image_fixtures import (read_grey_or_rgb, read_image, scale8, write_bilevel, write_grey,
                            write_rgb)

REDUCE, BILINEAR = "chroma_reduce_average", "img_enlarge_bilinear"
CHROMA_REPLICATE, GREY_REPLICATE = "chroma_enlarge_replicate", "img_enlarge_replicate"


def usage(name):
    return "usage : %s orgTIFF Bxy newTIFF\n        %s orgTIFF Bx By newTIFF" % (name, name)


def overlap_matrix(n, size):
    """(blocks, n) overlaps of pixel [i, i + 1) with block [c size, (c + 1) size), the last
    block reaching n."""
    blocks = int((n - 1) / size) + 1  # the quotient rounded to a double, then truncated
    starts = np.arange(blocks) * size
    ends = np.append(starts[1:], n)
    lo = np.maximum(starts[:, None], np.arange(n)[None, :])
    hi = np.minimum(ends[:, None], np.arange(n)[None, :] + 1)
    return np.clip(hi - lo, 0, None), ends - starts


def reduced(plane, bits, bx, by):
    wx, ex = overlap_matrix(plane.shape[1], bx)
    wy, ey = overlap_matrix(plane.shape[0], by)
    sums = wy @ plane.astype(float) @ wx.T
    return sums * (255.0 / ((1 << bits) - 1)) / ex[None, :] / ey[:, None]


class Reduce(SuiteCase):
    def setUp(self):
        super().setUp()
        self.rng = np.random.default_rng(9)
        self.out = self.path("out.tif")

    def test_means_of_the_overlaps(self):
        planes = self.rng.integers(0, 4096, size=(3, 13, 10))
        write_rgb(self.path("in.tif"), planes, 12)
        for factors in (["1"], ["2"], ["3.2"], ["2.5", "1.7"], ["1.3", "4"], ["10"], ["20", "2"]):
            bx = float(factors[0])
            by = float(factors[-1])
            self.assertOk(run(REDUCE, self.path("in.tif"), *factors, self.out))
            got = read_grey_or_rgb(self.out)[1]
            for c in range(3):
                expected = reduced(planes[c], 12, bx, by)
                self.assertEqual(got.shape[:2], expected.shape, factors)
                diff = np.abs(got[:, :, c] - np.trunc(expected + 0.5))
                # The running remainder may differ from the exact edges in the last bits.
                self.assertLessEqual(diff.max(), 1, factors)
                self.assertGreaterEqual(np.mean(diff == 0), 0.95, factors)
        # Block size 1 reproduces the image brought to 8 bits.
        self.assertOk(run(REDUCE, self.path("in.tif"), 1, self.out))
        np.testing.assert_array_equal(read_grey_or_rgb(self.out)[1],
                                      np.transpose(scale8(planes, 12), (1, 2, 0)))

    def test_uniform_and_partial_blocks(self):
        # Width 10 by 3.2: blocks [0, 3.2), [3.2, 6.4), [6.4, 10); a uniform image stays uniform.
        write_grey(self.path("u.tif"), np.full((3, 10), 77), 8)
        self.assertOk(run(REDUCE, self.path("u.tif"), 3.2, 1, self.out))
        kind, got = read_grey_or_rgb(self.out)
        self.assertEqual(kind, "grey")
        np.testing.assert_array_equal(got[:, :, 0], np.full((3, 3), 77))
        # Width 5 by 2: three columns, the last the mean of one input column alone.
        write_grey(self.path("r.tif"), [[10, 20, 30, 40, 200]], 8)
        self.assertOk(run(REDUCE, self.path("r.tif"), 2, 1, self.out))
        np.testing.assert_array_equal(read_grey_or_rgb(self.out)[1][:, :, 0], [[15, 35, 200]])

    def test_refusals(self):
        write_grey(self.path("g.tif"), np.zeros((3, 3)), 8)
        for factors in (["0.5"], ["0"], ["abc"], ["nan"], ["inf"], ["2", "0.99"]):
            self.assertFails(run(REDUCE, self.path("g.tif"), *factors, self.out),
                             "bad block size.")
        self.assertFails(run(REDUCE, self.path("g.tif"), self.out), usage(REDUCE))
        self.assertFalse(os.path.exists(self.out))


def bilinear_reference(image, bx, by):
    """The enlargement as the rule says, in numpy, on (h, w) samples."""
    h, w = image.shape

    def axis(n_out, n_in, factor):
        t = (np.arange(n_out) + 0.5) / factor
        t1 = np.trunc(t + 0.5).astype(int)
        t0 = t1 - 1
        weight = t - 0.5 - t0
        low, high = t < 0.5, t >= n_in - 0.5
        t0[low], t1[low], weight[low] = 0, 0, 0
        t0[high], t1[high], weight[high] = n_in - 1, n_in - 1, 0
        return t0, t1, weight, t

    nw, nh = int(np.ceil(w * bx)), int(np.ceil(h * by))
    x0, x1, fx, tx = axis(nw, w, bx)
    y0, y1, fy, ty = axis(nh, h, by)
    p = image.astype(float)
    a, b = p[y0][:, x0], p[y0][:, x1]
    c, d = p[y1][:, x0], p[y1][:, x1]
    fx, fy = fx[None, :], fy[:, None]
    value = a + fy * (c - a) + fx * ((b - a) + fy * (d - a - (b - a) - (c - a)))
    return np.trunc(value + 0.5), tx, ty


class EnlargeBilinear(SuiteCase):
    def setUp(self):
        super().setUp()
        self.rng = np.random.default_rng(10)
        self.out = self.path("out.tif")

    def test_against_scipy_and_the_rule(self):
        image = self.rng.integers(0, 65536, size=(9, 11))
        write_grey(self.path("in.tif"), image, 16)
        for factors in (["1"], ["2"], ["2.5", "1.3"], ["1", "3.7"]):
            bx, by = float(factors[0]), float(factors[-1])
            self.assertOk(run(BILINEAR, self.path("in.tif"), *factors, self.out))
            found, got = read_image(self.out)
            expected, tx, ty = bilinear_reference(image, bx, by)
            self.assertEqual(found["bits"], 16)
            np.testing.assert_array_equal(got, expected, factors)
            ref = ndimage.map_coordinates(image.astype(float),
                                          np.meshgrid(ty - 0.5, tx - 0.5, indexing="ij"),
                                          order=1, mode="nearest")
            self.assertLessEqual(np.abs(got - ref).max(), 1, factors)
        self.assertOk(run(BILINEAR, self.path("in.tif"), 1, self.out))
        np.testing.assert_array_equal(read_image(self.out)[1], image)

    def test_worked_rows_and_odd_depth(self):
        write_grey(self.path("row.tif"), [[0, 100]], 8)
        self.assertOk(run(BILINEAR, self.path("row.tif"), 2, 1, self.out))
        np.testing.assert_array_equal(read_image(self.out)[1], [[0, 25, 75, 100]])
        image = self.rng.integers(0, 4096, size=(2, 3))
        write_grey(self.path("g12.tif"), image, 12)
        self.assertOk(run(BILINEAR, self.path("g12.tif"), 1.5, self.out))
        found, got = read_image(self.out)
        self.assertEqual((found["bits"], found["width"], found["height"]), (12, 5, 3))
        np.testing.assert_array_equal(got, bilinear_reference(image, 1.5, 1.5)[0])

    def test_refusals(self):
        write_grey(self.path("g.tif"), np.zeros((3, 3)), 8)
        cases = [(["0.5"], "bad block size."), (["x"], "bad block size."),
                 (["1", "-2"], "bad block size."), (["1e9"], "bad image size."),
                 (["1", "8e8"], "bad image size.")]
        for factors, message in cases:
            self.assertFails(run(BILINEAR, self.path("g.tif"), *factors, self.out), message)
        self.assertFails(run(BILINEAR, self.path("g.tif"), 1, 1, 1, self.out), usage(BILINEAR))
        self.assertFalse(os.path.exists(self.out))


class Replicate(SuiteCase):
    def setUp(self):
        super().setUp()
        self.rng = np.random.default_rng(12)
        self.out = self.path("out.tif")

    def test_grey_replication_keeps_samples_and_depth(self):
        # The last case writes 6 MB of rows, whose strips are encoded on worker threads.
        for bits, factors, shape in ((1, ["2", "3"], (4, 5)), (10, ["3"], (4, 5)),
                                     (16, ["1", "4"], (4, 5)), (8, ["10"], (200, 300))):
            image = self.rng.integers(0, 1 << bits, size=shape)
            write_grey(self.path("in.tif"), image, bits)
            self.assertOk(run(GREY_REPLICATE, self.path("in.tif"), *factors, self.out))
            found, got = read_image(self.out)
            bx, by = int(factors[0]), int(factors[-1])
            self.assertEqual(found["bits"], bits)
            np.testing.assert_array_equal(got, np.repeat(np.repeat(image, by, 0), bx, 1))

    def test_colour_replication_in_8_bits(self):
        planes = self.rng.integers(0, 4096, size=(3, 3, 4))
        write_rgb(self.path("rgb.tif"), planes, 12)
        self.assertOk(run(CHROMA_REPLICATE, self.path("rgb.tif"), 3, 2, self.out))
        kind, got = read_grey_or_rgb(self.out)
        expected = np.transpose(scale8(planes, 12), (1, 2, 0))
        self.assertEqual(kind, "rgb")
        np.testing.assert_array_equal(got, np.repeat(np.repeat(expected, 2, 0), 3, 1))
        write_bilevel(self.path("bit.tif"), [[0, 1], [1, 0]])
        self.assertOk(run(CHROMA_REPLICATE, self.path("bit.tif"), 2, self.out))
        kind, got = read_grey_or_rgb(self.out)
        self.assertEqual(kind, "grey")
        np.testing.assert_array_equal(got[:, :, 0], np.repeat(np.repeat(
            [[0, 255], [255, 0]], 2, 0), 2, 1))

    def test_refusals(self):
        write_grey(self.path("g.tif"), np.zeros((3, 3)), 8)
        for name in (CHROMA_REPLICATE, GREY_REPLICATE):
            cases = [(["0"], "bad block size."), (["abc"], "bad block size."),
                     (["2", "-1"], "bad block size."), (["3000000000"], "bad image size."),
                     (["1", "99999999999999999999"], "bad image size.")]
            for factors, message in cases:
                self.assertFails(run(name, self.path("g.tif"), *factors, self.out), message)
            self.assertFails(run(name, self.path("g.tif")), usage(name))
        self.assertFalse(os.path.exists(self.out))


if __name__ == "__main__":
    unittest.main()
