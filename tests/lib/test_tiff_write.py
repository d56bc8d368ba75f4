"""Files our TIFF writers store, read back by libtiff (tiffinfo, tiffcp), tifffile and Pillow."""

import unittest

import numpy as np
import tifffile
from PIL import Image

from suite_test import SuiteCase, run, tool


def unpack(raw, bits, width, height, planes=1):
    """Samples of uncompressed strip data, rows padded to whole bytes, MSB first."""
    count = width * planes
    if bits in (8, 16, 32):
        dtype = {8: np.uint8, 16: "<u2", 32: "<u4"}[bits]
        return np.frombuffer(raw, dtype=dtype)[:count * height].reshape(height, count)
    row_bytes = (count * bits + 7) // 8
    rows = np.frombuffer(raw, dtype=np.uint8)[:row_bytes * height].reshape(height, row_bytes)
    bitarray = np.unpackbits(rows, axis=1)[:, :count * bits].reshape(height, count, bits)
    weights = 1 << np.arange(bits - 1, -1, -1)
    return (bitarray * weights).sum(axis=2)


class Writers(SuiteCase):
    def write(self, kind, width, height, bits, planes, description="-", extra=b""):
        path = self.path("%s_%d_%d.tif" % (kind, bits, width))
        data = b"".join(p.astype("<u2").tobytes() for p in planes) + extra
        self.assertOk(run("tiff_probe", "write", kind, path, width, height, bits, description,
                          input=data))
        info = tool("tiffinfo", "-D", path)
        self.assertEqual(info.status, 0, info)
        self.assertNotIn("rror", info.err + info.text)
        return path

    def libtiff_samples(self, path, bits, width, height, planes=1):
        plain = path + ".plain.tif"
        self.assertOk(tool("tiffcp", "-c", "none", path, plain))
        with tifffile.TiffFile(plain) as tif:
            page = tif.pages[0]
            with open(plain, "rb") as f:
                raw = b""
                for offset, count in zip(page.dataoffsets, page.databytecounts):
                    f.seek(offset)
                    raw += f.read(count)
        return unpack(raw, bits, width, height, planes)

    def test_grey_every_depth(self):
        rng = np.random.default_rng(1)
        for bits in (1, 2, 4, 8, 12, 16, 32):
            for width, height in ((1, 1), (7, 5), (1001, 19)):
                with self.subTest(bits=bits, width=width):
                    samples = rng.integers(0, 1 << min(bits, 16), size=(height, width))
                    path = self.write("grey", width, height, bits, [samples], "slice %d" % bits)
                    np.testing.assert_array_equal(
                        self.libtiff_samples(path, bits, width, height), samples)
                    image = Image.open(path)
                    self.assertEqual(image.tag_v2.get(270), "slice %d" % bits)
                    if bits in (8, 16):
                        np.testing.assert_array_equal(np.array(image), samples)
                    if bits == 1:  # stored white-is-zero: a sample 1 is black
                        np.testing.assert_array_equal(np.array(image.convert("L")) == 0, samples == 1)
                    if bits <= 16:  # our reader takes 1 to 16 bits
                        back = run("tiff_probe", "read", path)
                        got = np.frombuffer(back.out.split(b"\n", 2)[2], dtype="<u2")
                        np.testing.assert_array_equal(got.reshape(height, width), samples)

    def test_palette(self):
        rng = np.random.default_rng(2)
        for bits in (1, 4, 8):
            samples = rng.integers(0, 1 << bits, size=(6, 11))
            n = 1 << bits
            colour_map = np.stack([np.arange(n) * 257, (n - 1 - np.arange(n)) * 257,
                                   np.full(n, 0x8080)]).astype("<u2")
            path = self.write("palette", 11, 6, bits, [samples], extra=colour_map.tobytes())
            image = Image.open(path)
            self.assertEqual(image.mode, "P")
            np.testing.assert_array_equal(np.array(image), samples)
            palette = np.array(image.getpalette()[:3 * n]).reshape(n, 3)
            np.testing.assert_array_equal(palette, (colour_map.T >> 8))

    def test_rgb(self):
        rng = np.random.default_rng(3)
        for bits in (8, 16):
            planes = [rng.integers(0, 1 << bits, size=(9, 13)) for _ in range(3)]
            path = self.write("rgb", 13, 9, bits, planes)
            chunky = np.stack(planes, axis=2)
            np.testing.assert_array_equal(
                self.libtiff_samples(path, bits, 13, 9, 3).reshape(9, 13, 3), chunky)
            if bits == 8:
                np.testing.assert_array_equal(np.array(Image.open(path)), chunky)

    def test_large_images_encoded_on_worker_threads(self):
        # Images of 4 MB of row data and more are encoded a batch of strips at a time on
        # worker threads: several batches, strips of one and of several rows, noise beside
        # runs so that strips differ in length.
        rng = np.random.default_rng(4)
        for kind, bits, width, height in (("rgb", 8, 1500, 1000), ("grey", 12, 3000, 1200),
                                          ("grey", 8, 700, 6200)):
            with self.subTest(kind=kind, bits=bits):
                count = 3 if kind == "rgb" else 1
                planes = [rng.integers(0, 1 << bits, size=(height, width)) for _ in range(count)]
                for plane in planes:
                    plane[::3, : width // 2] = 7
                path = self.write(kind, width, height, bits, planes)
                got = self.libtiff_samples(path, bits, width, height, count)
                np.testing.assert_array_equal(got.reshape(height, width, count),
                                              np.stack(planes, axis=2))

    def test_uncompressed(self):
        rng = np.random.default_rng(4)
        for kind, bits, planes in (("raw", 8, 1), ("raw", 16, 1), ("raw", 32, 1),
                                   ("raw_rgb", 8, 3), ("raw_rgb", 16, 3)):
            with self.subTest(kind=kind, bits=bits):
                data = [rng.integers(0, 1 << min(bits, 16), size=(5, 7)) for _ in range(planes)]
                path = self.write(kind, 7, 5, bits, data, "a frame")
                got = tifffile.imread(path)
                expected = data[0] if planes == 1 else np.stack(data, axis=2)
                np.testing.assert_array_equal(got, expected)
        # 8-bit rows stored as 16-bit samples stay below 256
        data = rng.integers(0, 256, size=(4, 3))
        path = self.path("raw8.tif")
        self.assertOk(run("tiff_probe", "write", "raw8", path, 3, 4, 16, "-",
                          input=data.astype(np.uint8).tobytes()))
        np.testing.assert_array_equal(tifffile.imread(path), data)


if __name__ == "__main__":
    unittest.main()
