"""chroma_linear_warp and img_linear_warp: identity, mirrors and quarter turns exactly as numpy
has them, a rotation within one level of scipy's bilinear map_coordinates, frames and windows,
the fill and the output depths (odd ones read back by an independent unpacker), and the
refusals."""

import math
import os
import unittest

import numpy as np
from scipy import ndimage

from suite_test import SuiteCase, run
from image_fixtures import read_grey_or_rgb, read_image, scale8, write_grey, write_rgb

CHROMA, GREY = "chroma_linear_warp", "img_linear_warp"
CHROMA_USAGE = ("usage : chroma_linear_warp orgTIFF hx hy vx vy R G B newTIFF\n"
                "        chroma_linear_warp orgTIFF hx hy vx vy h0 v0 Nh Nv R G B newTIFF")
GREY_USAGE = ("usage : img_linear_warp orgTIFF hx hy vx vy PV newTIFF\n"
              "        img_linear_warp orgTIFF hx hy vx vy h0 v0 Nh Nv PV newTIFF")

# Matrices (hx, hy, vx, vy) of exact rearrangements and what numpy makes of an (h, w) image.
EXACT = [
    ((1, 0, 0, 1), lambda a: a),
    ((-1, 0, 0, 1), np.fliplr),
    ((1, 0, 0, -1), np.flipud),
    ((-1, 0, 0, -1), lambda a: np.rot90(a, 2)),
    ((0, 1, -1, 0), lambda a: np.rot90(a, 1)),
    ((0, -1, 1, 0), lambda a: np.rot90(a, -1)),
    ((0, 1, 1, 0), lambda a: np.swapaxes(a, 0, 1)),
]


def input_points(matrix, h0, v0, nh, nv):
    """The input point (x, y) of every output pixel centre, as arrays of shape (nv, nh)."""
    hx, hy, vx, vy = matrix
    det = hx * vy - hy * vx
    X = h0 + np.arange(nh)[None, :] + 0.5
    Y = v0 + np.arange(nv)[:, None] + 0.5
    return (vy * X - hy * Y) / det, (hx * Y - vx * X) / det


class ChromaWarp(SuiteCase):
    def setUp(self):
        super().setUp()
        self.rng = np.random.default_rng(3)
        self.out = self.path("out.tif")

    def test_exact_rearrangements_of_a_12_bit_image(self):
        planes = self.rng.integers(0, 4096, size=(3, 5, 7))
        write_rgb(self.path("in.tif"), planes, 12)
        image = np.transpose(scale8(planes, 12), (1, 2, 0))
        for matrix, rearranged in EXACT:
            self.assertOk(run(CHROMA, self.path("in.tif"), *matrix, 0, 0, 0, self.out))
            np.testing.assert_array_equal(read_grey_or_rgb(self.out)[1], rearranged(image),
                                          str(matrix))

    def test_rotation_within_one_level_of_scipy(self):
        planes = self.rng.integers(0, 256, size=(3, 23, 31))
        planes[:, 5:15, 8:20] = 200  # flat areas beside noise
        write_rgb(self.path("in.tif"), planes, 8)
        for angle, scale in ((30, 1.0), (-100, 1.7), (45, 0.6)):
            c, s = math.cos(math.radians(angle)) * scale, math.sin(math.radians(angle)) * scale
            matrix = (c, -s, s, c)
            self.assertOk(run(CHROMA, self.path("in.tif"), *("%.17g" % v for v in matrix),
                              9, 8, 7, self.out))
            found, got = read_image(self.out)
            corners = np.array([[0, 0], [31, 0], [0, 23], [31, 23]], dtype=float)
            X = c * corners[:, 0] - s * corners[:, 1]
            Y = s * corners[:, 0] + c * corners[:, 1]
            nh = int(math.trunc(X.max() + 0.5 - X.min()))
            nv = int(math.trunc(Y.max() + 0.5 - Y.min()))
            self.assertEqual((found["width"], found["height"]), (nh, nv))
            x, y = input_points(matrix, X.min(), Y.min(), nh, nv)
            inside = (x >= 0) & (x < 31) & (y >= 0) & (y < 23)
            for ch in range(3):
                ref = ndimage.map_coordinates(planes[ch].astype(float), [y - 0.5, x - 0.5],
                                              order=1, mode="nearest")
                diff = np.abs(got[:, :, ch] - ref)[inside]
                self.assertLessEqual(diff.max(), 1, angle)
                np.testing.assert_array_equal(got[:, :, ch][~inside], [9, 8, 7][ch])

    def test_frames_windows_and_fill(self):
        grey = self.rng.integers(0, 256, size=(4, 3))
        write_grey(self.path("g.tif"), grey, 8)
        # Scaling a 3-pixel-wide image by 1.5 gives trunc(4.5 + 0.5) = 5 columns.
        self.assertOk(run(CHROMA, self.path("g.tif"), 1.5, 0, 0, 1, 0, 0, 0, self.out))
        self.assertEqual(read_image(self.out)[0]["width"], 5)
        # A window reaching past the image: the fill there, and a grey fill of a grey image
        # keeps the file grey; a coloured fill makes it RGB.
        self.assertOk(run(CHROMA, self.path("g.tif"), 1, 0, 0, 1, -2, 1, 6, 4, 50, 50, 50,
                          self.out))
        kind, got = read_grey_or_rgb(self.out)
        expected = np.full((4, 6), 50)
        expected[0:3, 2:5] = grey[1:4, 0:3]
        self.assertEqual(kind, "grey")
        np.testing.assert_array_equal(got[:, :, 0], expected)
        self.assertOk(run(CHROMA, self.path("g.tif"), 1, 0, 0, 1, -2, 1, 6, 4, 50, 0, 50,
                          self.out))
        self.assertEqual(read_grey_or_rgb(self.out)[0], "rgb")

    def test_refusals(self):
        write_grey(self.path("one.tif"), [[5]], 8)
        write_grey(self.path("g.tif"), np.zeros((4, 3)), 8)
        one, g = self.path("one.tif"), self.path("g.tif")
        # A 1 x 1 image with det 0.5 is accepted, with det 0.49 refused.
        self.assertOk(run(CHROMA, one, 0.5, 0, 0, 1, 0, 0, 0, self.out))
        cases = [
            ([one, 0.49, 0, 0, 1, 0, 0, 0], "bad matrix element."),
            ([g, 1, 2, 2, 4, 0, 0, 0], "bad matrix element."),
            ([g, "nan", 0, 0, 1, 0, 0, 0], "bad matrix element."),
            ([g, 1, 0, 0, "inf", 0, 0, 0], "bad matrix element."),
            # a bounding box that rounds to no column, windows of no or too many pixels
            ([one, 0.3, 0, 0, 2, 0, 0, 0], "bad image size."),
            ([g, 1, 0, 0, 1, 0, 0, 0, 5, 0, 0, 0], "bad image size."),
            ([g, 1, 0, 0, 1, 0, 0, 5, -1, 0, 0, 0], "bad image size."),
            ([g, 1, 0, 0, 1, 0, 0, 3000000000, 5, 0, 0, 0], "bad image size."),
            ([g, 1, 0, 0, 1, "nan", 0, 5, 5, 0, 0, 0], "bad image size."),
            ([g, 1, 0, 0, 1, 256, 0, 0], "bad R, G and/or B value for space filling."),
            ([g, 1, 0, 0, 1, 0, 0, -1], "bad R, G and/or B value for space filling."),
            ([g, 1, 0, 0, 1, 0, 0], CHROMA_USAGE),
        ]
        for args, message in cases:
            self.assertFails(run(CHROMA, *args, self.out), message)
        os.remove(self.out)
        if not os.environ.get("SUITE_SANITIZED"):
            self.assertFails(run(CHROMA, g, 1, 0, 0, 1, 0, 0, 2000000000, 2000000000, 0, 0, 0,
                                 self.out), "cell memory allocation error.")
        self.assertFalse(os.path.exists(self.out))


class GreyWarp(SuiteCase):
    def setUp(self):
        super().setUp()
        self.rng = np.random.default_rng(4)
        self.out = self.path("out.tif")

    def test_exact_rearrangements_keep_samples_and_depth(self):
        image = self.rng.integers(0, 1 << 10, size=(6, 5))
        write_grey(self.path("in.tif"), image, 10)
        for matrix, rearranged in EXACT:
            self.assertOk(run(GREY, self.path("in.tif"), *matrix, 0, self.out))
            found, got = read_image(self.out)
            self.assertEqual(found["bits"], 10)
            np.testing.assert_array_equal(got, rearranged(image), str(matrix))

    def test_nearest_sampling_of_a_rotation(self):
        image = self.rng.integers(0, 65536, size=(17, 13))
        write_grey(self.path("in.tif"), image, 16)
        c, s = math.cos(math.radians(20)), math.sin(math.radians(20))
        matrix = (c, -s, s, c)
        self.assertOk(run(GREY, self.path("in.tif"), *("%.17g" % v for v in matrix),
                          -3, -2, 20, 21, 77, self.out))
        got = read_image(self.out)[1]
        x, y = input_points(matrix, -3, -2, 20, 21)
        inside = (x >= 0) & (x < 13) & (y >= 0) & (y < 17)
        expected = np.full((21, 20), 77)
        expected[inside] = image[np.trunc(y[inside]).astype(int), np.trunc(x[inside]).astype(int)]
        np.testing.assert_array_equal(got, expected)

    def test_depth_grows_for_the_fill_value(self):
        for bits, fill, depth in ((8, 255, 8), (8, 300, 16), (1, 1, 1), (1, 2, 2),
                                  (12, 4096, 24), (5, 40, 10), (15, 40000, 30)):
            image = self.rng.integers(0, 1 << bits, size=(3, 4))
            write_grey(self.path("in.tif"), image, bits)
            self.assertOk(run(GREY, self.path("in.tif"), 1, 0, 0, 1, -1, 0, 6, 3, fill, self.out))
            found, got = read_image(self.out)
            self.assertEqual(found["bits"], depth, (bits, fill))
            expected = np.full((3, 6), fill)
            expected[:, 1:5] = image
            np.testing.assert_array_equal(got, expected, (bits, fill))

    def test_refusals(self):
        write_grey(self.path("g.tif"), np.zeros((4, 3)), 8)
        g = self.path("g.tif")
        cases = [
            ([g, 0, 0, 0, 0, 0], "bad matrix element."),
            ([g, 1, 0, 0, 1, 0, 0, 5, 0, 0], "bad image size."),
            ([g, 1, 0, 0, 1, 65536], "bad pixel value for space filling."),
            ([g, 1, 0, 0, 1, -1], "bad pixel value for space filling."),
            ([g, 1, 0, 0, 1, 0, 0, 5], GREY_USAGE),
        ]
        for args, message in cases:
            self.assertFails(run(GREY, *args, self.out), message)
        self.assertFalse(os.path.exists(self.out))


if __name__ == "__main__":
    unittest.main()
