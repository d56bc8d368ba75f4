"""The colour-map, RGB and 8-bit readers against files made by Pillow, tifffile and tiffcp:
palette, RGB (8 and 16 bits, with predictor, either byte order), WhiteIsZero and 32-bit
images, and the refusals that set the three readers apart."""

import unittest

import numpy as np
import tifffile
from PIL import Image

from suite_test import (SHORT, LONG, SuiteCase, grey_tiff, run, tiff_bytes, tool)


def probe(verb, path, *args):
    """Runs tiff_probe; returns (width, height, bits, description, payload bytes)."""
    result = run("tiff_probe", verb, path, *args)
    assert result.status == 0, repr(result)
    first, description, payload = result.out.split(b"\n", 2)
    w, h, bits = (int(v) for v in first.split())
    return w, h, bits, description.decode(), payload


def words(payload, count=None):
    values = np.frombuffer(payload, dtype="<u2")
    return values if count is None else values[:count]


class ColourReaders(SuiteCase):
    def rgb_planes(self, path, planes="rgb"):
        w, h, bits, _, payload = probe("rgb", path, planes)
        values = words(payload)
        self.assertEqual(values.size, len(planes) * w * h)
        return bits, values.reshape(len(planes), h, w)

    def test_palette_image(self):
        index = (np.arange(35, dtype=np.uint8) * 7).reshape(5, 7)
        image = Image.fromarray(index, mode="L").convert("P")
        palette = [(i * 37 + c * 101) % 256 for i in range(256) for c in range(3)]
        image.putpalette(palette)
        path = self.path("palette.tif")
        image.save(path)
        with tifffile.TiffFile(path) as tiff:
            colormap = tiff.pages[0].colormap  # 3 x 256, 16-bit
        # read_tiff_rgb: 16 bits, the map colour of every pixel.
        bits, planes = self.rgb_planes(path)
        self.assertEqual(bits, 16)
        for c in range(3):
            np.testing.assert_array_equal(planes[c], colormap[c][index])
        # read_tiff_cmap: the indices and the three channels.
        w, h, bits, _, payload = probe("cmap", path, "rgb", "rows")
        self.assertEqual((w, h, bits), (7, 5, 8))
        values = words(payload)
        np.testing.assert_array_equal(values[:768].reshape(3, 256), colormap)
        np.testing.assert_array_equal(values[768:].reshape(5, 7), index)
        # Only the blue channel: red and green are skipped in the file.
        _, _, _, _, payload = probe("cmap", path, "b")
        np.testing.assert_array_equal(words(payload), colormap[2])

    def test_rgb_images_with_predictor(self):
        rng = np.random.default_rng(3)
        for dtype, bits in ((np.uint8, 8), (np.uint16, 16)):
            for order in ("<", ">"):
                data = rng.integers(0, 1 << bits, size=(6, 9, 3)).astype(dtype)
                plain = self.path("plain.tif")
                tifffile.imwrite(plain, data, photometric="rgb", byteorder=order)
                for compression in ("none", "lzw:2", "packbits"):
                    path = self.path("rgb.tif")
                    self.assertOk(tool("tiffcp", "-c", compression, plain, path))
                    got_bits, planes = self.rgb_planes(path)
                    self.assertEqual(got_bits, bits)
                    np.testing.assert_array_equal(planes, data.transpose(2, 0, 1),
                                                  err_msg=f"{bits} {order} {compression}")
        # Only the green plane is made and filled.
        bits, planes = self.rgb_planes(path, "g")
        np.testing.assert_array_equal(planes[0], data[:, :, 1])

    def test_white_is_zero_and_deep_grey(self):
        data = np.array([[0, 1, 200, 255]], dtype=np.uint8)
        path = self.path("white.tif")
        tifffile.imwrite(path, data, photometric="miniswhite")
        bits, planes = self.rgb_planes(path)
        self.assertEqual(bits, 8)
        for c in range(3):
            np.testing.assert_array_equal(planes[c], 255 - data)
        _, _, _, _, payload = probe("read", path)
        np.testing.assert_array_equal(words(payload), data.ravel())  # as stored
        _, _, _, _, payload = probe("cmap", path, "g", "rows")
        values = words(payload)
        self.assertEqual(list(values[:3]), [65535, 65278, 65021])
        self.assertEqual(values[255], 0)
        np.testing.assert_array_equal(values[256:], data.ravel())
        # 32-bit grey: scaled to 16 bits, and inverted when white is zero.
        deep = np.array([[0, 1, 65536, 2**31, 2**32 - 1]], dtype=np.uint32)
        scale = 65535 / (2**32 - 1)
        for photometric, expected in (
                ("minisblack", [int(v * scale + 0.5) for v in deep.ravel()]),
                ("miniswhite", [int(65535.5 - v * scale) for v in deep.ravel()])):
            path = self.path("deep.tif")
            tifffile.imwrite(path, deep, photometric=photometric)
            bits, planes = self.rgb_planes(path)
            self.assertEqual(bits, 16)
            self.assertEqual(list(planes[1].ravel()), expected, photometric)
        self.assertEqual(expected[0], 65535)
        self.assertEqual(expected[-1], 0)

    def test_eight_bit_reader(self):
        data = (np.arange(40, dtype=np.uint8) * 6).reshape(4, 10)
        plain = self.path("plain.tif")
        lzw = self.path("lzw.tif")
        tifffile.imwrite(plain, data)
        self.assertOk(tool("tiffcp", "-c", "lzw:2", plain, lzw))
        w, h, bits, _, payload = probe("read8", lzw)
        self.assertEqual((w, h, bits), (10, 4, 8))
        self.assertEqual(payload, data.tobytes())
        # 4-bit samples, packed, with predictor: the sums wrap modulo 16.
        packed = bytes([0x5F, 0x29])  # differences 5, 15, 2, 9
        path = self.path("four.tif")
        with open(path, "wb") as f:
            f.write(grey_tiff(4, 1, 4, [packed], extra=[(317, SHORT, 1, 2)]))
        _, _, bits, _, payload = probe("read8", path)
        self.assertEqual(bits, 4)
        self.assertEqual(list(payload), [5, 4, 6, 15])

    def test_refusals(self):
        def write(name, data):
            path = self.path(name)
            with open(path, "wb") as f:
                f.write(data)
            return path

        rgb_entries = lambda bits_entry, samples=3: [
            (256, SHORT, 1, 1), (257, SHORT, 1, 1), bits_entry, (259, SHORT, 1, 1),
            (262, SHORT, 1, 2), (273, LONG, 1, ("blob", 0)), (277, SHORT, 1, samples),
            (279, LONG, 1, 3)]
        good = write("good.tif", tiff_bytes(rgb_entries((258, SHORT, 3, [8, 8, 8])), [b"\1\2\3"])[0])
        bits, planes = self.rgb_planes(good)
        self.assertEqual((bits, list(planes.ravel())), (8, [1, 2, 3]))
        mixed = write("mixed.tif", tiff_bytes(rgb_entries((258, SHORT, 3, [8, 8, 16])), [b"\1\2\3"])[0])
        four = write("four.tif", tiff_bytes(rgb_entries((258, SHORT, 1, 8), 4), [b"\1\2\3\4"])[0])
        pal = lambda bits, extra: write(f"pal{bits}.tif", grey_tiff(
            2, 1, bits, [bytes(2 * ((bits + 7) // 8))], photometric=3, extra=extra))
        no_map = pal(8, [])
        short_map = pal(2, [(320, SHORT, 11, [0] * 11)])
        deep_palette = pal(17, [(320, SHORT, 6, [0] * 6)])
        separated = write("cmyk.tif", grey_tiff(1, 1, 8, [b"\0"], photometric=4))
        twelve = write("twelve.tif", grey_tiff(2, 1, 12, [b"\0\0\0"]))
        cases = [
            ("rgb", mixed, "bad bits per sample."),
            ("rgb", four, "bad samples per pixel."),
            ("rgb", no_map, "colormap not found."),
            ("cmap", no_map, "colormap not found."),
            ("rgb", short_map, "bad number of colormap."),
            ("cmap", short_map, "bad number of colormap."),
            ("rgb", deep_palette, "bad bits per sample."),
            ("rgb", separated, "bad photometric interpretation."),
            ("cmap", separated, "bad photometric interpretation."),
            ("read8", twelve, "bad bits per sample."),
        ]
        for verb, path, message in cases:
            with self.subTest(verb=verb, path=path):
                self.assertFails(run("tiff_probe", verb, path), f"{path} : {message}")
        # The grey reader takes what the colour readers refuse, and the other way round.
        self.assertOk(run("tiff_probe", "read", separated))
        self.assertOk(run("tiff_probe", "rgb", twelve))


if __name__ == "__main__":
    unittest.main()
