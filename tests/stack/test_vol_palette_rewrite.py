"""vol_palette_rewrite: every slice gets the given colour map (first 2^bits entries at its
own depth) or, without one, becomes a plain grey image; values, sizes and descriptions stay."""

import os
import unittest

import numpy as np
from PIL import Image

from suite_test import SuiteCase, run
from stack_test import Tiff, write_slice

USAGE = "usage : vol_palette_rewrite orgDir nameFile {CM} newDir"


class PaletteRewrite(SuiteCase):
    def setUp(self):
        super().setUp()
        rng = np.random.default_rng(11)
        os.mkdir(self.path("stack"))
        os.mkdir(self.path("out"))
        self.values = {
            "a.tif": (rng.integers(0, 16, size=(5, 7)), 4, None),
            "b.tif": (rng.integers(0, 256, size=(9, 3)), 8, "second slice"),
            "c.tif": (rng.integers(0, 2, size=(2, 2)), 1, None),
        }
        old_map = rng.integers(0, 65536, size=(3, 256))
        for name, (values, bits, description) in self.values.items():
            write_slice(self.path("stack", name), values, bits, description=description,
                        colormap=old_map if name == "b.tif" else None,
                        photometric=3 if name == "b.tif" else 1)
        self.map = rng.integers(0, 65536, size=(256, 3))

    def map_text(self, count=256, entries=None, tail=""):
        entries = self.map if entries is None else entries
        return "%d\n" % count + "\n".join(" ".join(str(v) for v in e) for e in entries) + tail

    def check_outputs(self, with_map):
        for name, (values, bits, description) in self.values.items():
            out = Tiff(self.path("out", name))
            self.assertEqual((out.width, out.height, out.bits), (values.shape[1], values.shape[0], bits))
            np.testing.assert_array_equal(out.samples, values)
            self.assertEqual(out.description, description)
            if with_map:
                self.assertEqual(out.photometric, 3)
                np.testing.assert_array_equal(out.colormap, self.map[:1 << bits].T)
            else:
                self.assertEqual(out.photometric, 0 if bits == 1 else 1)
                self.assertIsNone(out.colormap)

    def test_map_from_file_and_from_stdin(self):
        cm = self.path("map.txt")
        with open(cm, "w") as f:
            f.write(self.map_text(count=300, tail="\n1 2 3\nnot read\n"))
        self.assertOk(run("vol_palette_rewrite", self.path("stack"), "-", cm, self.path("out")))
        self.check_outputs(with_map=True)
        with Image.open(self.path("out", "b.tif")) as image:
            self.assertEqual(image.mode, "P")
            self.assertEqual(image.info["compression"], "tiff_lzw")
            palette = np.array(image.getpalette()[:768]).reshape(256, 3)
            np.testing.assert_array_equal(palette, self.map >> 8)
            np.testing.assert_array_equal(np.array(image), self.values["b.tif"][0])
        self.assertOk(run("vol_palette_rewrite", self.path("stack"), "-", "-", self.path("out"),
                          input=self.map_text().replace("\n", "\r\n")))
        self.check_outputs(with_map=True)

    def test_grey_without_map(self):
        self.assertOk(run("vol_palette_rewrite", self.path("stack"), "-", self.path("out")))
        self.check_outputs(with_map=False)
        with Image.open(self.path("out", "b.tif")) as image:
            self.assertEqual(image.mode, "L")

    def test_map_errors(self):
        stack, out = self.path("stack"), self.path("out")
        cases = [
            (self.map_text(count=255), "bad number of colors."),
            ("many", "bad number of colors."),
            ("", "bad number of colors."),
            (self.map_text(entries=self.map[:200]), "color data read error."),
            (self.map_text().replace("\n", "\nx", 1), "color data read error."),
            ("256 70000 0 0" + " 0" * 765, "color data read error."),
            ("256 -1 0 0" + " 0" * 765, "color data read error."),
        ]
        for text, message in cases:
            with self.subTest(text=text[:20]):
                self.assertFails(run("vol_palette_rewrite", stack, "-", "-", out, input=text),
                                 message)
        self.assertFails(run("vol_palette_rewrite", stack, "-", self.path("absent"), out),
                         self.path("absent") + " : file not found.")
        # A 4-bit stack needs only 16 entries.
        self.assertOk(run("vol_palette_rewrite", stack, "-a.tif", "-", out,
                          input=self.map_text(count=16, entries=self.map[:16])))
        for args in ((), ("a", "b"), ("a", "b", "c", "d", "e")):
            self.assertUsage("vol_palette_rewrite", USAGE, *args)


if __name__ == "__main__":
    unittest.main()
