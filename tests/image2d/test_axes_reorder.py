"""chroma_axes_reorder and img_axes_reorder exactly as numpy's flips, rotations and transposes
(odd depths read back by an independent unpacker), round trips, axis words; chroma_crop as
numpy slices; the refusals."""

import os
import unittest

import numpy as np

from suite_test import SuiteCase, run
from image_fixtures import read_grey_or_rgb, read_image, scale8, write_grey, write_palette, write_rgb

CHROMA, GREY, CROP = "chroma_axes_reorder", "img_axes_reorder", "chroma_crop"

PAIRS = [
    ("+x", "+y", lambda a: a),
    ("-x", "+y", np.fliplr),
    ("+X", "-Y", np.flipud),
    ("-x", "-y", lambda a: np.rot90(a, 2)),
    ("+y", "+x", lambda a: np.swapaxes(a, 0, 1)),
    ("+y", "-x", lambda a: np.rot90(a, 1)),
    ("-y", "+x", lambda a: np.rot90(a, -1)),
    ("-yz", "-xy", lambda a: np.rot90(np.swapaxes(a, 0, 1), 2)),
]


class AxesReorder(SuiteCase):
    def setUp(self):
        super().setUp()
        self.rng = np.random.default_rng(13)
        self.out = self.path("out.tif")

    def test_grey_reorders_at_odd_and_plain_depths(self):
        for bits in (1, 12, 16):
            image = self.rng.integers(0, 1 << bits, size=(5, 8))
            write_grey(self.path("in.tif"), image, bits)
            for h, v, expected in PAIRS:
                self.assertOk(run(GREY, self.path("in.tif"), h, v, self.out))
                found, got = read_image(self.out)
                self.assertEqual(found["bits"], bits)
                np.testing.assert_array_equal(got, expected(image), (bits, h, v))

    def test_colour_reorders_in_8_bits(self):
        planes = self.rng.integers(0, 1024, size=(3, 4, 6))
        write_rgb(self.path("rgb.tif"), planes, 10)
        image = np.transpose(scale8(planes, 10), (1, 2, 0))
        for h, v, expected in PAIRS:
            self.assertOk(run(CHROMA, self.path("rgb.tif"), h, v, self.out))
            kind, got = read_grey_or_rgb(self.out)
            self.assertEqual(kind, "rgb")
            np.testing.assert_array_equal(got, expected(image), (h, v))

    def test_round_trips(self):
        image = self.rng.integers(0, 256, size=(3, 7))
        write_grey(self.path("in.tif"), image, 8)
        for first, second in ((("+y", "-x"), ("-y", "+x")), (("+y", "+x"), ("+y", "+x"))):
            self.assertOk(run(GREY, self.path("in.tif"), *first, self.path("mid.tif")))
            self.assertOk(run(GREY, self.path("mid.tif"), *second, self.out))
            np.testing.assert_array_equal(read_image(self.out)[1], image)

    def test_refusals(self):
        write_grey(self.path("g.tif"), np.zeros((2, 3)), 8)
        for name in (CHROMA, GREY):
            for h, v in (("x", "+y"), ("*x", "+y"), ("+z", "+y"), ("+x", "-x"), ("+y", "-Y"),
                         ("+x", "y"), ("", "+y")):
                self.assertFails(run(name, self.path("g.tif"), h, v, self.out),
                                 "bad axial direction.")
            self.assertFails(run(name, self.path("g.tif"), "+x", self.out),
                             "usage : %s orgTIFF hAxis vAxis newTIFF" % name)
        self.assertFalse(os.path.exists(self.out))


class Crop(SuiteCase):
    def setUp(self):
        super().setUp()
        self.rng = np.random.default_rng(14)
        self.out = self.path("out.tif")

    def test_cuts_are_numpy_slices(self):
        planes = self.rng.integers(0, 65536, size=(3, 6, 9))
        write_rgb(self.path("rgb.tif"), planes, 16)
        image = np.transpose(scale8(planes, 16), (1, 2, 0))
        for x1, y1, x2, y2 in ((0, 0, 8, 5), (2, 1, 5, 4), (8, 5, 8, 5), (3, 0, 3, 5)):
            self.assertOk(run(CROP, self.path("rgb.tif"), x1, y1, x2, y2, self.out))
            found, got = read_image(self.out)
            self.assertEqual((found["width"], found["height"]), (x2 - x1 + 1, y2 - y1 + 1))
            np.testing.assert_array_equal(got, image[y1:y2 + 1, x1:x2 + 1])

    def test_grey_part_of_a_palette_image_is_written_grey(self):
        colormap = np.zeros((3, 4), dtype=int)
        colormap[:, 1] = 100 * 257
        colormap[:, 2] = [1000, 2000, 3000]
        write_palette(self.path("p.tif"), [[0, 1, 2], [1, 0, 2]], 2, colormap)
        self.assertOk(run(CROP, self.path("p.tif"), 0, 0, 1, 1, self.out))
        kind, got = read_grey_or_rgb(self.out)
        self.assertEqual(kind, "grey")
        np.testing.assert_array_equal(got[:, :, 0], [[0, 100], [100, 0]])
        self.assertOk(run(CROP, self.path("p.tif"), 1, 0, 2, 1, self.out))
        self.assertEqual(read_grey_or_rgb(self.out)[0], "rgb")

    def test_refusals(self):
        write_grey(self.path("g.tif"), np.zeros((4, 5)), 8)
        for corners in ((-1, 0, 1, 1), (0, -1, 1, 1), (0, 0, 5, 1), (2, 0, 1, 1), (0, 0, 1, 4),
                        (0, 2, 1, 1), (1, 0, "z", 3)):
            self.assertFails(run(CROP, self.path("g.tif"), *corners, self.out), "bad area.")
        # Text without a number reads as 0.
        self.assertOk(run(CROP, self.path("g.tif"), "x", "y", "z", "w", self.out))
        self.assertEqual(read_image(self.out)[0]["width"], 1)
        os.remove(self.out)
        self.assertFails(run(CROP, self.path("g.tif"), 0, 0, 1, self.out),
                         "usage : chroma_crop orgTIFF x1 y1 x2 y2 newTIFF")
        self.assertFalse(os.path.exists(self.out))


if __name__ == "__main__":
    unittest.main()
