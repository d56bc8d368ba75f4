"""img_mosaic_average, img_difference and img_relief_shading against numpy."""

import math
import subprocess
import unittest

import numpy as np
import tifffile
from PIL import Image

from suite_test import SuiteCase, run


def quantised(values, bits, base=None, step=None):
    top_level = 2 ** bits - 1
    if base is None:
        base, top = values.min(), values.max()
        step = (top - base) / top_level
    else:
        top = base + top_level * step
    with np.errstate(divide="ignore", invalid="ignore"):
        q = np.trunc((values - base) / step + 0.5)
    return np.where(values <= base, 0, np.where(values >= top, top_level, q)), base, step


def read_back(path):
    image = Image.open(path)
    return np.array(image).astype(float), image.tag_v2.get(270)


class Mosaic(SuiteCase):
    def write(self, name, image):
        tifffile.imwrite(self.path(name), np.asarray(image, np.uint16))
        return self.path(name)

    def test_overlapping_sets_with_masks_and_areas(self):
        a = np.full((4, 6), 10)
        b = np.full((5, 3), 20)
        mask_a = np.ones((4, 6))
        mask_a[0, 0] = 0
        sets = "%s %s 0 1 0 0\n%s %s 0 1 4 2\n" % (self.write("ma.tif", mask_a), self.write("a.tif", a),
                                                  self.write("mb.tif", np.ones((5, 3))), self.write("b.tif", b))
        result = self.assertOk(run("img_mosaic_average", "-1", "8", self.path("o.tif"), input=sets))
        canvas = np.full((7, 7), -1.0)
        canvas[0:4, 0:6] = 10
        canvas[0, 0] = -1
        canvas[2:7, 4:7] = 20
        canvas[2:4, 4:6] = 15
        expected, base, step = quantised(canvas, 8)
        image, description = read_back(self.path("o.tif"))
        np.testing.assert_array_equal(image, expected)
        line = "%f\t%f\t%f\t%18.16f" % (-1, 20, base, step)
        self.assertEqual(result.text, line + "\n")
        self.assertEqual(description, line)

        # An explicit area and scale: a set at x = -5 contributes its columns 5 and up.
        sets = "%s %s 0.5 2 -5 0\n" % (self.write("m.tif", np.ones((2, 8))),
                                       self.write("v.tif", np.arange(16).reshape(2, 8)))
        self.assertOk(run("img_mosaic_average", "0", "0", "1", "8", "0", "0", "3", "1", self.path("p.tif"), input=sets))
        image, _ = read_back(self.path("p.tif"))
        values = np.zeros((2, 4))
        values[:, :3] = np.arange(16).reshape(2, 8)[:, 5:] * 2 + 0.5
        np.testing.assert_array_equal(image, quantised(values, 8, 0, 1)[0])

    def test_failures(self):
        usage = "usage : img_mosaic_average none {base step} BPS {x1 y1 x2 y2} TIFF"
        self.assertUsage("img_mosaic_average", usage, "0", "8")
        out = self.path("o.tif")
        self.assertFails(run("img_mosaic_average", "0", "8", out, input=""), "no image.")
        one = "%s %s 0 1 0 0\n" % (self.write("m.tif", np.ones((3, 3))), self.write("v.tif", np.ones((3, 3))))
        self.write("w.tif", np.ones((3, 4)))
        cases = [
            (("0", "8", "5", "0", "9", "2", out), one, "bad area."),
            (("0", "8", "0", "3", "2", "5", out), one, "bad area."),
            (("0", "17", out), one, "bad BPS."),
            (("0", "0", "0", "8", out), one, "bad step."),
            (("0", "8", out), one.replace("v.tif", "w.tif"), self.path("w.tif") + " : bad image size."),
            (("0", "8", out), "%s %s 0 1 0 0\n" % ("x" * 1100, "y"), "too long path."),
        ]
        for args, sets, message in cases:
            with self.subTest(message=message):
                self.assertFails(run("img_mosaic_average", *args, input=sets), message)
        result = self.assertOk(run("img_mosaic_average", "1", "8", out, input=one))
        self.assertIn("no value range (warning).", result.err)


class Difference(SuiteCase):
    def test_shifted_difference_against_numpy(self):
        rng = np.random.default_rng(2)
        a = rng.integers(0, 1000, size=(9, 12))
        b = rng.integers(0, 1000, size=(7, 5))
        tifffile.imwrite(self.path("a.tif"), a.astype(np.uint16))
        tifffile.imwrite(self.path("b.tif"), b.astype(np.uint16))
        for dx, dy in [(0, 0), (3, 2), (-2, -1), (11, 8), (-4, -6)]:
            with self.subTest(dx=dx, dy=dy):
                args = [self.path("a.tif"), 1.5, 0.5, self.path("b.tif"), -3, 2, dx, dy]
                self.assertOk(run("img_difference", *args, 12, self.path("d.tif")))
                x0, x1 = max(0, dx), min(12, 5 + dx)
                y0, y1 = max(0, dy), min(9, 7 + dy)
                diff = a[y0:y1, x0:x1] * 0.5 + 4.5 - b[y0 - dy:y1 - dy, x0 - dx:x1 - dx] * 2.0
                image, _ = read_back(self.path("d.tif"))
                np.testing.assert_array_equal(image, quantised(diff, 12)[0])
                self.assertOk(run("img_difference", *args, -100, 0.5, 8, self.path("e.tif")))
                np.testing.assert_array_equal(read_back(self.path("e.tif"))[0], quantised(diff, 8, -100, 0.5)[0])

    def test_failures(self):
        tifffile.imwrite(self.path("a.tif"), np.ones((3, 4), np.uint16))
        a = self.path("a.tif")
        self.assertUsage("img_difference",
                         "usage : img_difference TIFF1 base1 step1 TIFF2 base2 step2 Dx Dy {base step} BPS TIFF",
                         a, 0, 1, a, 0, 1, 0, 0, 8)
        for shift, message in [((4, 0), "bad distance."), ((-4, 0), "bad distance."), ((0, 3), "bad distance."),
                               ((3, 0), None)]:
            result = run("img_difference", a, 0, 1, a, 0, 1, *shift, 8, self.path("o.tif"))
            if message:
                self.assertFails(result, message)
            else:
                self.assertOk(result)
                self.assertEqual(read_back(self.path("o.tif"))[0].shape, (3, 1))
                self.assertIn("no value range (warning).", result.err)
        self.assertFails(run("img_difference", a, 0, 1, a, 0, 1, 0, 0, 0, "0", 8, self.path("o.tif")), "bad step.")
        self.assertFails(run("img_difference", a, 0, 1, a, 0, 1, 0, 0, 0, self.path("o.tif")), "bad BPS.")


class Relief(SuiteCase):
    def expected(self, v, unit, lon, lat, ratio, colour, c=1.0):
        v = v.astype(float)
        gx = unit * np.gradient(v, axis=1)
        gy = unit * np.gradient(v, axis=0)
        lon, lat = math.radians(lon), math.radians(lat)
        z = math.sin(lat) - gx * math.cos(lat) * math.cos(lon) - gy * math.cos(lat) * math.sin(lon)
        f = np.where(z <= 0, c * (1 - ratio), c * (1 - ratio) + c * ratio * z / np.sqrt(1 + gx ** 2 + gy ** 2))
        return np.clip(np.trunc(f[..., None] * colour + 0.5), 0, 255)

    def test_against_numpy(self):
        yy, xx = np.mgrid[:20, :30]
        height = (100 * np.exp(-((xx - 12) ** 2 + (yy - 9) ** 2) / 40)).astype(np.uint16)
        tifffile.imwrite(self.path("h.tif"), height)
        out = self.path("r.tif")
        cases = [(("1", "30", "45", "0.7"), np.array([255, 255, 255]), None),
                 (("0.5", "200", "0", "80", "0", "90", "1"), np.array([200, 0, 80]), None),
                 (("2", "0", "60", "1.5"), np.array([255, 255, 255]), None)]
        for args, colour, _ in cases:
            with self.subTest(args=args):
                self.assertOk(run("img_relief_shading", self.path("h.tif"), *args, out))
                numbers = [float(a) for a in args]
                unit, lon, lat, ratio = numbers[0], numbers[-3], numbers[-2], numbers[-1]
                expected = self.expected(height, unit, lon, lat, ratio, colour)
                image = np.array(Image.open(out)).astype(float)
                if image.ndim == 2:
                    image = np.repeat(image[..., None], 3, axis=2)
                np.testing.assert_array_equal(image, expected)

        # A 16-bit colour image of half the size, stretched by pixel doubling.
        tint = np.random.default_rng(1).integers(0, 65536, size=(10, 15, 3)).astype(np.uint16)
        tifffile.imwrite(self.path("c.tif"), tint, photometric="rgb")
        self.assertOk(run("img_relief_shading", self.path("h.tif"), 1, self.path("c.tif"), 30, 45, 0.6, out))
        stretched = tint.repeat(2, axis=0).repeat(2, axis=1).astype(float)
        expected = self.expected(height, 1, 30, 45, 0.6, stretched, 255 / 65535)
        np.testing.assert_array_equal(np.array(Image.open(out)).astype(float), expected)

    def test_ratio_zero_grey_and_failures(self):
        tifffile.imwrite(self.path("h.tif"), np.arange(12, dtype=np.uint16).reshape(3, 4))
        self.assertOk(run("img_relief_shading", self.path("h.tif"), 1, 100, 100, 100, 10, 20, 0, self.path("g.tif")))
        grey = Image.open(self.path("g.tif"))
        self.assertEqual(grey.mode, "L")
        np.testing.assert_array_equal(np.array(grey), np.full((3, 4), 100))
        tifffile.imwrite(self.path("thin.tif"), np.ones((1, 5), np.uint16))
        self.assertFails(run("img_relief_shading", self.path("thin.tif"), 1, 0, 0, 1, self.path("o.tif")),
                         "too few pixels.")
        self.assertFails(run("img_relief_shading", self.path("h.tif"), 1, 0, 256, 0, 0, 0, 1, self.path("o.tif")),
                         "bad R, G and/or B.")
        usage = run("img_relief_shading", self.path("h.tif"))
        self.assertEqual(usage.status, 1)
        self.assertTrue(usage.err.startswith("usage : img_relief_shading value.tif unit lon lat ratio"))
        self.assertEqual(len(usage.err.splitlines()), 3)


if __name__ == "__main__":
    unittest.main()
