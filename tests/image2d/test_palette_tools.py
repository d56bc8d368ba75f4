"""chroma_palette_table (listing, index image, new colour map from a colour rules)
checked against tifffile, and chroma_from_palette checked against libtiff's pal2rgb and
numpy; the refusals."""

import os
import subprocess
import unittest

import numpy as np
from PIL import Image

from suite_test import SuiteCase, grey_tiff, run
from image_fixtures import read_image, write_bilevel, write_grey, write_palette, write_rgb

TABLE, FROM = "chroma_palette_table", "chroma_from_palette"
TABLE_USAGE = ("usage : chroma_palette_table TIFF\n        chroma_palette_table TIFF gray_TIFF\n"
               "        chroma_palette_table TIFF CM_RGB CM_TIFF")


def listing(rows):
    return "".join("%d\t%d\t%d\t%d\n" % tuple(r) for r in rows)


class PaletteTable(SuiteCase):
    def setUp(self):
        super().setUp()
        self.rng = np.random.default_rng(7)
        self.out = self.path("out.tif")

    def test_listing_of_palette_and_grey_images(self):
        colormap = self.rng.integers(0, 65536, size=(3, 16))
        write_palette(self.path("p4.tif"), self.rng.integers(0, 16, size=(3, 4)), 4, colormap)
        tif_map = read_image(self.path("p4.tif"))[0]["colormap"]
        expected = [[i] + list(tif_map[:, i] >> 8) for i in range(16)]
        result = self.assertOk(run(TABLE, self.path("p4.tif")))
        self.assertEqual(result.text, listing(expected))

        Image.fromarray(np.zeros((2, 3), np.uint8), "L").save(self.path("g8.tif"))
        self.assertEqual(run(TABLE, self.path("g8.tif")).text,
                         listing([[i, i, i, i] for i in range(256)]))
        with open(self.path("w8.tif"), "wb") as f:
            f.write(grey_tiff(1, 1, 8, [b"\0"], photometric=0))
        self.assertEqual(run(TABLE, self.path("w8.tif")).text,
                         listing([[i, 255 - i, 255 - i, 255 - i] for i in range(256)]))
        Image.fromarray(np.zeros((2, 3), bool), "1").save(self.path("g1.tif"))
        self.assertEqual(run(TABLE, self.path("g1.tif")).text, "0\t0\t0\t0\n1\t255\t255\t255\n")

    def test_index_image_keeps_samples_depth_and_description(self):
        indices = self.rng.integers(0, 16, size=(5, 6))
        write_palette(self.path("p4.tif"), indices, 4, self.rng.integers(0, 65536, (3, 16)),
                      description="slice 12")
        self.assertOk(run(TABLE, self.path("p4.tif"), self.out))
        found, got = read_image(self.out)
        self.assertEqual((found["bits"], found["samples"], found["description"]),
                         (4, 1, "slice 12"))
        self.assertTrue(found["photometric"].startswith("min-is-black"))
        np.testing.assert_array_equal(got, indices)

    def rule_file(self, text):
        path = self.path("rules.txt")
        with open(path, "w") as f:
            f.write(text)
        return path

    def test_new_color_map(self):
        indices = self.rng.integers(0, 256, size=(4, 5))
        write_grey(self.path("g8.tif"), indices, 8, description="d")
        cases = [
            ("0-255 128\n", lambda i: (128, 128, 128)),
            ("- 1 2 3\n5-9 200\n,,7,, 4 5 6\n",
             lambda i: (4, 5, 6) if i == 7 else (200,) * 3 if 5 <= i <= 9 else (1, 2, 3)),
        ]
        for text, color in cases:
            self.assertOk(run(TABLE, self.path("g8.tif"), self.rule_file(text), self.out))
            found, got = read_image(self.out)
            self.assertEqual((found["bits"], found["description"]), (8, "d"))
            np.testing.assert_array_equal(got, indices)
            expected = np.array([color(i) for i in range(256)]).T * 257
            np.testing.assert_array_equal(found["colormap"], expected)
        # From the standard input, for a 16-bit image (65536 entries).
        write_grey(self.path("g16.tif"), [[0, 65535]], 16)
        self.assertOk(run(TABLE, self.path("g16.tif"), "-", self.out, input="- 9 8 7\n"))
        found, got = read_image(self.out)
        self.assertEqual(found["colormap"].shape, (3, 65536))
        self.assertTrue((found["colormap"][2] == 7 * 257).all())

    def test_refusals(self):
        write_grey(self.path("g8.tif"), [[1, 2]], 8)
        cases = [
            ("0-100 1\n\n101-255 2\n", "insufficient color specification."),
            ("0-254 1\n", "insufficient color specification."),
            ("10-5 0 0 0\n", "bad range list."),
            ("65536 0\n", "bad range list."),
            ("7 1 2\n", "bad color specification."),
            ("7 1 2 300\n", "bad R, G and/or B value."),
        ]
        for text, message in cases:
            self.assertFails(run(TABLE, self.path("g8.tif"), self.rule_file(text), self.out), message)
        missing = self.path("none.txt")
        self.assertFails(run(TABLE, self.path("g8.tif"), missing, self.out),
                         missing + " : file not found.")
        self.assertFails(run(TABLE), TABLE_USAGE)
        self.assertFails(run(TABLE, "a", "b", "c", "d"), TABLE_USAGE)
        self.assertFalse(os.path.exists(self.out))


class FromPalette(SuiteCase):
    def setUp(self):
        super().setUp()
        self.rng = np.random.default_rng(8)
        self.out = self.path("out.tif")

    def test_palette_images_against_pal2rgb(self):
        # Map entries keep their high byte. pal2rgb scales them instead (v * 255 / 65535), which
        # is the same for entries c * 257 and at most one level lower for others. pal2rgb takes
        # 8-bit palettes only; the 4-bit one is checked against the map itself.
        for bits, colormap in ((4, self.rng.integers(0, 65536, size=(3, 16))),
                               (8, self.rng.integers(0, 65536, size=(3, 256))),
                               (8, self.rng.integers(0, 256, size=(3, 256)) * 257)):
            indices = self.rng.integers(0, 1 << bits, size=(6, 7))
            write_palette(self.path("p.tif"), indices, bits, colormap, description="pal")
            self.assertOk(run(FROM, self.path("p.tif"), self.out))
            found, got = read_image(self.out)
            self.assertEqual((found["bits"], found["samples"], found["description"]),
                             (8, 3, "pal"))
            np.testing.assert_array_equal(got, np.transpose(colormap[:, indices] >> 8, (1, 2, 0)))
            if bits == 8:
                subprocess.run(["pal2rgb", "-c", "none", self.path("p.tif"),
                                self.path("ref.tif")], check=True)
                reference = read_image(self.path("ref.tif"))[1]
                exact = (colormap % 257 == 0).all()
                np.testing.assert_allclose(got, reference, atol=0 if exact else 1)

    def test_grey_results_and_depths(self):
        # A grey palette (entries c * 257) gives an 8-bit grey image of c; 16-bit grey keeps the
        # high byte (65535 to 255, 257 to 1); an RGB image of equal channels becomes grey; a
        # 1-bit image stays 1-bit and a 12-bit RGB one becomes 8-bit RGB.
        grey_map = np.repeat(np.arange(16)[None, :] * 17 * 257, 3, axis=0)
        write_palette(self.path("p4.tif"), [[0, 5, 15]], 4, grey_map)
        write_grey(self.path("g16.tif"), [[65535, 257, 256, 0]], 16)
        write_rgb(self.path("rgb8.tif"), np.repeat([[[3, 200]]], 3, axis=0), 8)
        write_bilevel(self.path("g1.tif"), [[0, 1, 1]])
        rgb12 = self.rng.integers(0, 4096, size=(3, 2, 3))
        write_rgb(self.path("rgb12.tif"), rgb12, 12)
        cases = [
            ("p4.tif", 8, 1, [[0, 85, 255]]),
            ("g16.tif", 8, 1, [[255, 1, 1, 0]]),
            ("rgb8.tif", 8, 1, [[3, 200]]),
            ("g1.tif", 1, 1, [[0, 1, 1]]),
            ("rgb12.tif", 8, 3, np.transpose(rgb12 >> 4, (1, 2, 0))),
        ]
        for name, bits, samples, expected in cases:
            self.assertOk(run(FROM, self.path(name), self.out))
            found, got = read_image(self.out)
            self.assertEqual((found["bits"], found["samples"]), (bits, samples), name)
            np.testing.assert_array_equal(got, expected, name)

    def test_usage(self):
        self.assertFails(run(FROM, "a.tif"), "usage : chroma_from_palette TIFF RGB_TIFF")
        self.assertFails(run(FROM, "a", "b", "c"), "usage : chroma_from_palette TIFF RGB_TIFF")


if __name__ == "__main__":
    unittest.main()
