"""vol_modulate: 8-bit products of an org and a mul stack against the formula in numpy, with
grey slices written grey and any coloured one as RGB (as Pillow reads them)."""

import os
import unittest

import numpy as np
from PIL import Image

from suite_test import SuiteCase, run
from stack_test import write_rgb, write_slice

USAGE = "usage : vol_modulate orgDir orgName mulDir mulName ratio newDir"


def expected_slice(org, mul, shape, bo, bm, ratio):
    """org, mul: (h, w, 3) planes as the colour reader gives them; shape: the stack's (H, W)."""
    s = 255 / (2 ** bo - 1)
    a = ratio * s
    c = (1 - ratio) * s / (2 ** bm - 1)
    out = np.zeros(shape + (3,), dtype=np.int64)
    oh, ow = org.shape[:2]
    mh, mw = mul.shape[:2]
    o = org.astype(np.float64)
    m = np.zeros_like(o)
    h, w = min(oh, mh), min(ow, mw)
    m[:h, :w] = mul[:h, :w]
    inside_mul = np.zeros((oh, ow), dtype=bool)
    inside_mul[:h, :w] = True
    value = np.where(inside_mul[:, :, None], (m * c + a) * o + 0.5, o * a + 0.5)
    out[:oh, :ow] = np.trunc(value).astype(np.int64)
    return out


class Modulate(SuiteCase):
    def read_output(self, name):
        with Image.open(self.path("out", name)) as image:
            mode = image.mode
            data = np.array(image.convert("RGB")).astype(np.int64)
        return mode, data

    def test_against_formula(self):
        rng = np.random.default_rng(2)
        for d in ("org", "mul", "out"):
            os.mkdir(self.path(d))
        # org: 8-bit grey, 8-bit RGB, 16-bit grey, palette (16 bits as the colour reader counts).
        grey8 = rng.integers(0, 256, size=(6, 7))
        rgb8 = rng.integers(0, 256, size=(4, 8, 3))
        grey16 = rng.integers(0, 65536, size=(7, 5))
        index = rng.integers(0, 16, size=(5, 6))
        colormap = rng.integers(0, 65536, size=(3, 16))
        write_slice(self.path("org", "0.tif"), grey8, 8)
        write_rgb(self.path("org", "1.tif"), rgb8)
        write_slice(self.path("org", "2.tif"), grey16, 16)
        write_slice(self.path("org", "3.tif"), index, 4, photometric=3, colormap=colormap)
        org = [np.repeat(grey8[:, :, None], 3, 2), rgb8, np.repeat(grey16[:, :, None], 3, 2),
               colormap[:, index].transpose(1, 2, 0)]
        # mul: 12-bit grey slices of other sizes (the largest is the same 7 x 8).
        mul = [rng.integers(0, 4096, size=s) for s in ((7, 8), (3, 3), (6, 7), (2, 8))]
        for k, values in enumerate(mul):
            write_slice(self.path("mul", "%d.tif" % k), values, 12)
        for ratio in ("0.25", "0", "1"):
            with self.subTest(ratio=ratio):
                self.assertOk(run("vol_modulate", self.path("org"), "-", self.path("mul"), "-",
                                  ratio, self.path("out")))
                for k in range(4):
                    expected = expected_slice(org[k], np.repeat(mul[k][:, :, None], 3, 2),
                                              (7, 8), 16, 12, float(ratio))
                    mode, data = self.read_output("%d.tif" % k)
                    np.testing.assert_array_equal(data, expected, err_msg=str(k))
                    grey = (expected == expected[:, :, :1]).all()
                    self.assertEqual(mode, "L" if grey else "RGB", k)

    def test_edge_values_and_grey_test(self):
        for d in ("org", "mul", "out"):
            os.mkdir(self.path(d))
        write_slice(self.path("org", "a.tif"), np.array([[200, 200, 200]]), 8)
        write_slice(self.path("org", "b.tif"), np.array([[0]]), 8)
        write_slice(self.path("mul", "a.tif"), np.array([[255, 0]]), 8)
        write_slice(self.path("mul", "b.tif"), np.array([[0, 0, 0]]), 8)
        self.assertOk(run("vol_modulate", self.path("org"), "-", self.path("mul"), "-", "0.5x",
                          self.path("out")))
        mode, data = self.read_output("0.tif")
        self.assertEqual(mode, "L")
        # 200.5, 100.5 and, outside the mul slice, 200 * 0.5 + 0.5.
        self.assertEqual(data[0, :, 0].tolist(), [200, 100, 100])
        write_rgb(self.path("org", "a.tif"), np.array([[[9, 9, 9], [9, 9, 8], [9, 9, 9]]]))
        self.assertOk(run("vol_modulate", self.path("org"), "-", self.path("mul"), "-", "1",
                          self.path("out")))
        mode, data = self.read_output("0.tif")
        self.assertEqual(mode, "RGB")
        self.assertEqual(data[0].tolist(), [[9, 9, 9], [9, 9, 8], [9, 9, 9]])

    def test_numbered_names(self):
        for count, names in ((10, ["%d.tif" % k for k in range(10)]),
                             (11, ["%02d.tif" % k for k in range(11)])):
            with self.subTest(count=count):
                for d in ("org", "mul", "out%d"):
                    os.makedirs(self.path(d), exist_ok=True)
                for k in range(count):
                    write_slice(self.path("org", "s%02d.tif" % k), np.array([[65535, k]]), 16)
                    write_slice(self.path("mul", "s%02d.tif" % k), np.array([[1, 1]]), 1)
                self.assertOk(run("vol_modulate", self.path("org"), "-", self.path("mul"), "-",
                                  "1", self.path("out%d")))
                self.assertEqual(sorted(os.listdir(self.path("out%d"))), sorted(names))
                with Image.open(self.path("out%d", names[0])) as image:
                    self.assertEqual(list(image.getdata()), [255, 0])
                for d in ("org", "mul", "out%d"):
                    for name in os.listdir(self.path(d)):
                        os.remove(self.path(d, name))

    def test_failures(self):
        for d in ("org", "mul", "wide", "out"):
            os.mkdir(self.path(d))
        for d in ("org", "mul"):
            write_slice(self.path(d, "a.tif"), np.zeros((2, 2), dtype=int), 8)
        write_slice(self.path("wide", "a.tif"), np.zeros((2, 3), dtype=int), 8)
        args = lambda mul, ratio: ("vol_modulate", self.path("org"), "-", self.path(mul), "-",
                                   ratio, self.path("out"))
        for ratio in ("1.5", "-0.1", "1e999", "nan", "inf"):
            self.assertFails(run(*args("mul", ratio)), "bad ratio.")
        self.assertOk(run(*args("mul", "x")))  # no number: 0
        self.assertFails(run(*args("wide", "1")), "image size not match.")
        self.assertFails(run("vol_modulate", self.path("org"), "-", self.path("mul"), "-a.tif a.tif",
                             "1", self.path("out")), "image size not match.")
        for extra in ((), ("a",) * 5, ("a",) * 7):
            self.assertUsage("vol_modulate", USAGE, *extra)


if __name__ == "__main__":
    unittest.main()
