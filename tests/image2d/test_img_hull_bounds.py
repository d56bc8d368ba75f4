"""img_hull_listing, img_hull_calipers, img_object_bounds and both builds of
chroma_object_bounds on small images, against scipy's convex hull of the pixel squares, a
brute-force caliper search and numpy boxes."""

import itertools
import math
import unittest

import numpy as np
import tifffile
from scipy.spatial import ConvexHull

from suite_test import SuiteCase, run


def pixel_corners(mask):
    ys, xs = np.nonzero(mask)
    return np.array([(x + dx, y + dy) for x, y in zip(xs, ys) for dx in (0, 1) for dy in (0, 1)])


def parse_listing(text):
    numbers = [int(v) for v in text.split()]
    hulls, i = {}, 0
    while i < len(numbers):
        value, n = numbers[i], numbers[i + 1]
        hulls[value] = [tuple(numbers[i + 2 + 2 * k:i + 4 + 2 * k]) for k in range(n)]
        i += 2 + 2 * n
    return hulls


def parse_calipers(text):
    numbers = [float(v) for v in text.split()]
    records = {}
    for i in range(0, len(numbers), 17):
        r = numbers[i:i + 17]
        records[int(r[0])] = dict(breadth=r[1], length=r[2], rect=np.array(r[3:9]).reshape(3, 2),
                                  extent=r[9], diameter=r[10], drect=np.array(r[11:17]).reshape(3, 2))
    return records


def brute_force(vertices):
    """Least breadth over hull edges and the largest vertex distance."""
    p = np.array(vertices, dtype=float)
    breadth = math.inf
    for a, b in zip(p, np.roll(p, -1, axis=0)):
        d = b - a
        heights = np.abs(d[1] * (p[:, 0] - a[0]) - d[0] * (p[:, 1] - a[1])) / np.hypot(*d)
        breadth = min(breadth, heights.max())
    diameter = max(math.dist(a, b) for a, b in itertools.combinations(p, 2))
    return breadth, diameter


def rectangle_holds(rect, points, sides):
    """The rectangle A, B, C (fourth corner B + C - A) has the given side lengths and holds
    every point, within the six significant digits the corners are printed with."""
    a, b, c = rect
    u, v = b - a, c - a
    lengths = sorted([np.hypot(*u), np.hypot(*v)])
    if not np.allclose(lengths, sorted(sides), rtol=1e-4) or abs(u @ v) > 1e-4 * (u @ u + v @ v):
        return False
    s = (points - a) @ u / (u @ u)
    t = (points - a) @ v / (v @ v)
    return bool(np.all((s > -1e-4) & (s < 1 + 1e-4) & (t > -1e-4) & (t < 1 + 1e-4)))


class HullPrograms(SuiteCase):
    def write(self, name, image, **kwargs):
        path = self.path(name)
        tifffile.imwrite(path, image, **kwargs)
        return path

    def test_literal_examples(self):
        one = np.zeros((8, 6), np.uint16)
        one[5, 3] = 7
        corner = np.zeros((4, 4), np.uint8)
        corner[0, 0] = 7
        block = np.zeros((10, 20), np.uint8)
        block[2:6, 3:13] = 9
        stairs = np.zeros((10, 10), np.uint8)
        for i in range(6):
            stairs[i, i] = 4
        cases = [
            ("img_hull_listing", one, "7", "7\t4\n3\t5\n3\t6\n4\t6\n4\t5\n"),
            ("img_object_bounds", one, "7", "3\t5\t3\t5\n"),
            ("img_hull_calipers", corner, "7",
             "7\n1\t1\n1\t0\t1\t1\t0\t0\n1.41421\t1.41421\n0.5\t-0.5\t1.5\t0.5\t-0.5\t0.5\n"),
            ("img_hull_listing", stairs, "4", "4\t6\n0\t0\n0\t1\n5\t6\n6\t6\n6\t5\n1\t0\n"),
            ("img_hull_listing", one, "5,7", "7\t4\n3\t5\n3\t6\n4\t6\n4\t5\n"),
            ("img_hull_listing", one, "8-", ""),
            ("img_hull_calipers", one, "1", ""),
        ]
        for program, image, ranges, expected in cases:
            with self.subTest(program=program, ranges=ranges):
                path = self.write("case.tif", image)
                self.assertEqual(self.assertOk(run(program, path, ranges)).text, expected)
        r = parse_calipers(self.assertOk(run("img_hull_calipers", self.write("b.tif", block), "9")).text)[9]
        self.assertEqual((r["breadth"], r["length"]), (4, 10))
        self.assertAlmostEqual(r["diameter"], math.sqrt(116), places=4)
        r = parse_calipers(self.assertOk(run("img_hull_calipers", self.write("s.tif", stairs), "4")).text)[4]
        self.assertAlmostEqual(r["breadth"], math.sqrt(2), places=4)

    def test_random_labels_against_scipy_and_brute_force(self):
        rng = np.random.default_rng(11)
        image = np.zeros((40, 57), np.uint16)
        for value in (1, 2, 300, 65535):
            for _ in range(rng.integers(1, 6)):
                x, y = rng.integers(0, 57), rng.integers(0, 40)
                image[y:y + rng.integers(1, 9), x:x + rng.integers(1, 12)] = value
        image[rng.random(image.shape) < 0.02] = 2
        path = self.write("labels.tif", image)
        listing = parse_listing(self.assertOk(run("img_hull_listing", path, "1-")).text)
        calipers = parse_calipers(self.assertOk(run("img_hull_calipers", path, "1-")).text)
        present = sorted(int(v) for v in np.unique(image) if v)
        self.assertEqual(sorted(listing), present)
        self.assertEqual(list(calipers), present)
        for value, vertices in listing.items():
            with self.subTest(value=value):
                corners = pixel_corners(image == value)
                hull = ConvexHull(corners)
                self.assertEqual(set(vertices), {tuple(corners[i]) for i in hull.vertices})
                p = np.array(vertices, dtype=float)
                area = 0.5 * np.sum(p[:, 0] * np.roll(p[:, 1], -1) - np.roll(p[:, 0], -1) * p[:, 1])
                self.assertAlmostEqual(-area, hull.volume)  # counter-clockwise with rows downwards
                breadth, diameter = brute_force(vertices)
                r = calipers[value]
                self.assertAlmostEqual(r["breadth"], breadth, places=4)
                self.assertAlmostEqual(r["diameter"], diameter, places=4)
                self.assertTrue(rectangle_holds(r["rect"], p, (r["breadth"], r["length"])))
                self.assertTrue(rectangle_holds(r["drect"], p, (r["extent"], r["diameter"])))

    def test_boxes_against_numpy(self):
        rng = np.random.default_rng(5)
        grey = rng.integers(0, 4096, size=(23, 31)).astype(np.uint16)
        path = self.write("grey.tif", grey)
        for ranges, chosen in [("100-200", (grey >= 100) & (grey <= 200)), ("4000-", grey >= 4000),
                               ("-", grey >= 0)]:
            ys, xs = np.nonzero(chosen)
            out = self.assertOk(run("img_object_bounds", path, ranges)).text
            self.assertEqual(out, "%d\t%d\t%d\t%d\n" % (xs.min(), ys.min(), xs.max(), ys.max()))

        rgb = rng.integers(0, 65536, size=(17, 19, 3)).astype(np.uint16)
        path = self.write("rgb16.tif", rgb, photometric="rgb")
        scaled = np.trunc(rgb * (255 / 65535) + 0.5).astype(int)
        lists = ("0-99", "50-", "-")
        inside = (scaled[..., 0] <= 99) & (scaled[..., 1] >= 50)
        for program, chosen in [("chroma_object_bounds_inside", inside), ("chroma_object_bounds", ~inside)]:
            with self.subTest(program=program):
                ys, xs = np.nonzero(chosen)
                out = self.assertOk(run(program, path, *lists)).text
                self.assertEqual(out, "%d\t%d\t%d\t%d\n" % (xs.min(), ys.min(), xs.max(), ys.max()))
        everything = ("0-255",) * 3
        self.assertFails(run("chroma_object_bounds", path, *everything), "no object area.")
        self.assertEqual(self.assertOk(run("chroma_object_bounds_inside", path, *everything)).text,
                         "0\t0\t18\t16\n")

        palette = np.zeros((5, 6), np.uint8)
        palette[1:3, 2:5] = 1
        colormap = np.zeros((3, 256), np.uint16)
        colormap[:, 1] = [65535, 0, 32768]
        path = self.write("palette.tif", palette, photometric="palette", colormap=colormap)
        self.assertEqual(self.assertOk(run("chroma_object_bounds_inside", path, "255", "0", "128")).text,
                         "2\t1\t4\t2\n")

    def test_failures(self):
        path = self.write("img.tif", np.zeros((3, 3), np.uint8))
        for program, usage in [("img_hull_calipers", "usage : img_hull_calipers TIFF rangeList"),
                               ("img_hull_listing", "usage : img_hull_listing TIFF rangeList"),
                               ("img_object_bounds", "usage : img_object_bounds TIFF rangeList")]:
            with self.subTest(program=program):
                self.assertUsage(program, usage, path)
                self.assertFails(run(program, path, "70000"), "bad range list.")
                self.assertFails(run(program, self.path("missing.tif"), "1"),
                                 self.path("missing.tif") + " : file not found.")
        rgb_usage = "usage : chroma_object_bounds TIFF rangeListR rangeListG rangeListB"
        for program in ("chroma_object_bounds", "chroma_object_bounds_inside"):
            self.assertUsage(program, rgb_usage, path, "1", "2")
            self.assertFails(run(program, path, "1", "256", "3"), "bad range list.")
        self.assertFails(run("img_object_bounds", path, "1"), "no object area.")


if __name__ == "__main__":
    unittest.main()
