"""chroma_stencil_compose and img_stencil_compose on small masks with TIFF and constant
sources of several depths and kinds, checked against numpy and read back with tifffile; the
argument forms and every refusal."""

import os
import unittest

import numpy as np

from suite_test import SuiteCase, run
from image_fixtures import (read_grey_or_rgb, read_image, scale8, write_bilevel, write_grey, write_palette,
                            write_rgb)

CHROMA, GREY = "chroma_stencil_compose", "img_stencil_compose"
CHROMA_USAGE = ("usage : chroma_stencil_compose maskTIFF rangeList backTIFF|(-R G B) \\\n"
                "                                    foreTIFF|(-R G B) newTIFF")
GREY_USAGE = "usage : img_stencil_compose maskTIFF rangeList backTIFF|-PV foreTIFF|-PV newTIFF"


class StencilCase(SuiteCase):
    def setUp(self):
        super().setUp()
        self.rng = np.random.default_rng(5)
        self.mask_values = self.rng.integers(0, 300, size=(5, 7))
        self.mask = self.path("mask.tif")
        write_grey(self.mask, self.mask_values, 9)
        self.out = self.path("out.tif")

    def selected(self, *ranges):
        chosen = np.zeros(self.mask_values.shape, dtype=bool)
        for first, last in ranges:
            chosen |= (self.mask_values >= first) & (self.mask_values <= last)
        return chosen


class ChromaStencil(StencilCase):
    def test_tiff_sources_of_different_depths(self):
        # A 12-bit grey background and an 8-bit palette foreground (map entries c * 257), each
        # scaled with its own depth; one more case with an RGB background of 16 bits.
        back12 = self.rng.integers(0, 4096, size=(5, 7))
        back12[0, 0] = 2048  # 2048 * 255 / 4095 + 0.5 = 128.03
        write_grey(self.path("back.tif"), back12, 12)
        colors = self.rng.integers(0, 256, size=(3, 256))
        indices = self.rng.integers(0, 256, size=(5, 7))
        write_palette(self.path("fore.tif"), indices, 8, colors * 257)
        rgb16 = self.rng.integers(0, 65536, size=(3, 5, 7))
        write_rgb(self.path("rgb16.tif"), rgb16, 16)
        chosen = self.selected((0, 99), (200, 250))
        fore = np.transpose(colors[:, indices], (1, 2, 0))
        for back_path, back in (("back.tif", np.repeat(scale8(back12, 12)[:, :, None], 3, 2)),
                                ("rgb16.tif", np.transpose(scale8(rgb16, 16), (1, 2, 0)))):
            self.assertOk(run(CHROMA, self.mask, "-99,200-250", self.path(back_path),
                              self.path("fore.tif"), self.out))
            kind, got = read_grey_or_rgb(self.out)
            self.assertEqual(kind, "rgb")
            np.testing.assert_array_equal(got, np.where(chosen[:, :, None], fore, back))
        self.assertEqual(scale8(2048, 12), 128)

    def test_grey_result_is_written_grey_and_one_colour_pixel_makes_rgb(self):
        one_bit = self.rng.integers(0, 2, size=(5, 7))
        write_bilevel(self.path("bit.tif"), one_bit)
        self.assertOk(run(CHROMA, self.mask, "100-", self.path("bit.tif"), "-7", 7, 7, self.out))
        kind, got = read_grey_or_rgb(self.out)
        self.assertEqual(kind, "grey")
        expected = np.where(self.selected((100, 65535)), 7, one_bit * 255)
        np.testing.assert_array_equal(got[:, :, 0], expected)
        # The same with a foreground that differs in one channel: the whole result is RGB.
        self.assertOk(run(CHROMA, self.mask, "100-", self.path("bit.tif"), "-7", 7, 8, self.out))
        kind, got = read_grey_or_rgb(self.out)
        self.assertEqual(kind, "rgb")
        np.testing.assert_array_equal(got[:, :, 2], np.where(self.selected((100, 65535)), 8,
                                                             one_bit * 255))

    def test_constant_forms(self):
        rgb = self.rng.integers(0, 256, size=(3, 5, 7))
        write_rgb(self.path("rgb.tif"), rgb, 8)
        image = np.transpose(rgb, (1, 2, 0))
        chosen = self.selected((0, 150))[:, :, None]
        cases = [
            (["-10", "20", "30", self.path("rgb.tif")], np.where(chosen, image, [10, 20, 30])),
            ([self.path("rgb.tif"), "-12x", "0", "255"], np.where(chosen, [12, 0, 255], image)),
            (["-1", "2", "3", "-4", "5", "6"], np.where(chosen, [4, 5, 6], [1, 2, 3])),
        ]
        for sources, expected in cases:
            self.assertOk(run(CHROMA, self.mask, "-150", *sources, self.out))
            np.testing.assert_array_equal(read_grey_or_rgb(self.out)[1], expected)

    def test_refusals(self):
        write_grey(self.path("small.tif"), np.zeros((5, 6)), 8)
        cases = [
            (["-10", "-5", "3", "b.tif", "o.tif"], CHROMA_USAGE),
            (["b.tif", "f.tif", "o.tif", "x"], CHROMA_USAGE),
            (["-1", "2", "3", "4", "5", "6", "o.tif"], CHROMA_USAGE),
            (["-256", "0", "0", "-1", "1", "1"], "256 : bad pixel value."),
            (["-1", "1", "1", "-1", "abc", "1"], "abc : bad pixel value."),
            (["-1", "1", "1", "--1", "1", "1"], "-1 : bad pixel value."),
            ([self.path("small.tif"), "-1", "1", "1"], self.path("small.tif") + " : bad image size."),
        ]
        for sources, message in cases:
            self.assertFails(run(CHROMA, self.mask, "1-5", *sources, self.out), message)
        self.assertFails(run(CHROMA, self.mask, "5-1", "-1", 1, 1, "-2", 2, 2, self.out),
                         "bad range list.")
        self.assertFails(run(CHROMA, self.mask), CHROMA_USAGE)
        self.assertFalse(os.path.exists(self.out))


class GreyStencil(StencilCase):
    def test_values_are_mixed_raw_at_the_least_depth(self):
        fore = self.rng.integers(0, 2, size=(5, 7))
        back = self.rng.integers(0, 65536, size=(5, 7))
        write_grey(self.path("fore.tif"), fore, 1)
        write_grey(self.path("back.tif"), back, 16)
        self.assertOk(run(GREY, self.mask, "0-149", self.path("back.tif"), self.path("fore.tif"),
                          self.out))
        found, got = read_image(self.out)
        self.assertEqual(found["bits"], 16)
        np.testing.assert_array_equal(got, np.where(self.selected((0, 149)), fore, back))

    def test_output_depth_follows_the_largest_value(self):
        for largest, bits in ((0, 1), (1, 1), (3, 2), (15, 4), (16, 8), (255, 8), (256, 16)):
            self.assertOk(run(GREY, self.mask, "100-", "-0", "-%d" % largest, self.out))
            found, got = read_image(self.out)
            self.assertEqual(found["bits"], bits, largest)
            np.testing.assert_array_equal(got, np.where(self.selected((100, 65535)), largest, 0))

    def test_refusals(self):
        write_grey(self.path("tall.tif"), np.zeros((6, 7)), 8)
        cases = [
            (["-70000", "-1"], "70000 : bad pixel value."),
            (["-1", "-x"], "x : bad pixel value."),
            (["-1", self.path("tall.tif")], self.path("tall.tif") + " : bad image size."),
        ]
        for sources, message in cases:
            self.assertFails(run(GREY, self.mask, "1", *sources, self.out), message)
        self.assertFails(run(GREY, self.mask, "1x", "-1", "-2", self.out), "bad range list.")
        self.assertFails(run(GREY, self.mask, "1", "-1", self.out), GREY_USAGE)
        self.assertFalse(os.path.exists(self.out))


if __name__ == "__main__":
    unittest.main()
