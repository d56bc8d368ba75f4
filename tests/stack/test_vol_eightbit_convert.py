"""vol_eightbit_convert: deep grey, RGB and palette slices reduced to 8 bits, each written
grey when every pixel is grey and RGB otherwise, with its name and description."""

import os
import unittest

import numpy as np
import tifffile
from PIL import Image

from suite_test import SuiteCase, run, tool
from stack_test import Tiff, write_rgb, write_slice

USAGE = "usage : vol_eightbit_convert orgDir nameFile newDir"


class EightBitConvert(SuiteCase):
    def test_conversions(self):
        rng = np.random.default_rng(4)
        os.mkdir(self.path("stack"))
        os.mkdir(self.path("out"))
        s = lambda name: self.path("stack", name)
        grey16 = rng.integers(0, 65536, size=(4, 5))
        grey12 = rng.integers(0, 4096, size=(3, 6))
        grey4 = rng.integers(0, 16, size=(2, 3))
        bits1 = rng.integers(0, 2, size=(3, 9))
        index = rng.integers(0, 256, size=(5, 5))
        colours = rng.integers(0, 65536, size=(3, 256))
        grey_map = np.repeat(rng.integers(0, 65536, size=(1, 256)), 3, 0)
        same = np.repeat(rng.integers(0, 256, size=(4, 4, 1)), 3, 2)
        rgb16 = rng.integers(0, 65536, size=(3, 7, 3))
        deep = np.array([[0, 2**31, 2**32 - 1]], dtype=np.uint32)
        write_slice(s("g16.tif"), grey16, 16, description="sixteen bits")
        write_slice(s("g12.tif"), grey12, 12)
        write_slice(s("g4.tif"), grey4, 4, description="four")
        write_slice(s("b1.tif"), bits1, 1)
        write_slice(s("pal.tif"), index, 8, photometric=3, colormap=colours)
        write_slice(s("palgrey.tif"), index, 8, photometric=3, colormap=grey_map)
        write_rgb(s("same.tif"), same)
        write_rgb(self.path("rgb16.tif"), rgb16, 16)
        self.assertOk(tool("tiffcp", "-c", "lzw:2", self.path("rgb16.tif"), s("rgb16.tif")))
        tifffile.imwrite(s("deep.tif"), deep, photometric="minisblack", metadata=None)
        self.assertOk(run("vol_eightbit_convert", self.path("stack"), "-", self.path("out")))
        self.assertEqual(sorted(os.listdir(self.path("out"))), sorted(os.listdir(self.path("stack"))))

        def pillow(name):
            with Image.open(self.path("out", name)) as image:
                return image.mode, np.array(image).astype(np.int64), image.tag_v2.get(270)

        expected = {
            "g16.tif": ("L", grey16 >> 8, "sixteen bits"),
            "g12.tif": ("L", grey12 >> 4, None),
            "pal.tif": ("RGB", (colours[:, index] >> 8).transpose(1, 2, 0), None),
            "palgrey.tif": ("L", grey_map[0][index] >> 8, None),
            "same.tif": ("L", same[:, :, 0], None),
            "rgb16.tif": ("RGB", rgb16 >> 8, None),
            "deep.tif": ("L", np.array([[0, 128, 255]]), None),  # 32768 >> 8
        }
        for name, (mode, values, description) in expected.items():
            with self.subTest(name=name):
                got_mode, got, got_description = pillow(name)
                self.assertEqual(got_mode, mode)
                np.testing.assert_array_equal(got, values)
                self.assertEqual(got_description, description)
        # Slices of 1 to 8 bits keep their depth and values.
        four = Tiff(self.path("out", "g4.tif"))
        self.assertEqual((four.bits, four.photometric, four.description), (4, 1, "four"))
        np.testing.assert_array_equal(four.samples, grey4)
        one = Tiff(self.path("out", "b1.tif"))
        self.assertEqual((one.bits, one.photometric), (1, 0))
        np.testing.assert_array_equal(one.samples, bits1)

    def test_failures(self):
        for args in ((), ("a", "b"), ("a", "b", "c", "d")):
            self.assertUsage("vol_eightbit_convert", USAGE, *args)
        os.mkdir(self.path("stack"))
        with open(self.path("stack", "notes.txt"), "w") as f:
            f.write("not a slice")
        self.assertFails(run("vol_eightbit_convert", self.path("stack"), "-", self.path("out")),
                         self.path("stack", "notes.txt") + " : bad magic number.")


if __name__ == "__main__":
    unittest.main()
