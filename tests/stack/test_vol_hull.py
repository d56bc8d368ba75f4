"""vol_hull_listing and vol_hull_boxes on small labelled stacks, against an independent
computation: the hull of every voxel corner of a value by qhull (scipy), and boxes from numpy
with the programs' definitions of least width (over hull facets, the largest extent behind the
facet) and diameter (the largest distance between hull vertices)."""

import itertools
import os
import unittest

import numpy as np
import tifffile
from scipy.spatial import ConvexHull

from suite_test import SuiteCase, run

LISTING_USAGE = "usage : vol_hull_listing directory nameFile rangeList"
BOXES_USAGE = "usage : vol_hull_boxes directory nameFile rangeList"


def voxel_corners(stack, value):
    """The corners of every voxel of the value (voxel-edge coordinates x, y, z)."""
    corners = set()
    for z, slice_ in enumerate(stack):
        for y, x in zip(*np.nonzero(slice_ == value)):
            for dx, dy, dz in itertools.product((0, 1), repeat=3):
                corners.add((int(x) + dx, int(y) + dy, z + dz))
    return np.array(sorted(corners), dtype=np.int64)


def padded(slices):
    """The stack as the programs see it: every slice zero-filled to the largest size."""
    h = max(s.shape[0] for s in slices)
    w = max(s.shape[1] for s in slices)
    out = np.zeros((len(slices), h, w), dtype=np.int64)
    for i, s in enumerate(slices):
        out[i, :s.shape[0], :s.shape[1]] = s
    return out


def parse_listing(text):
    lines = [list(map(int, l.split("\t"))) for l in text.splitlines()]
    hulls, i = {}, 0
    while i < len(lines):
        value, nv, nf = lines[i]
        vertices = np.array(lines[i + 1:i + 1 + nv], dtype=np.int64)
        faces = lines[i + 1 + nv:i + 1 + nv + nf]
        hulls[value] = (vertices, faces)
        i += 1 + nv + nf
    return hulls


def parse_boxes(text):
    lines = text.splitlines()
    boxes, i = {}, 0
    while i < len(lines):
        value = int(lines[i])
        found = []
        for b in range(4):
            lengths = [float(v) for v in lines[i + 1 + 2 * b].split("\t")]
            corners = np.array([float(v) for v in lines[i + 2 + 2 * b].split("\t")]).reshape(4, 3)
            found.append((lengths, corners))
        boxes[value] = found
        i += 9
    return boxes


def polygon_calipers(points2d):
    """Every (w, l) of the least-width rectangle candidates and every (p, d) of the diameter
    candidates of the convex polygon of the points, with the largest and smallest values."""
    hull = points2d[ConvexHull(points2d).vertices]
    widths = []
    for i in range(len(hull)):
        e = hull[(i + 1) % len(hull)] - hull[i]
        e = e / np.linalg.norm(e)
        normal = np.array([-e[1], e[0]])
        across = (hull - hull[i]) @ normal
        along = hull @ e
        widths.append((np.max(np.abs(across)), np.ptp(along)))
    pairs = []
    for i, j in itertools.combinations(range(len(hull)), 2):
        g = hull[j] - hull[i]
        d = np.linalg.norm(g)
        k = np.array([g[1], -g[0]]) / d
        pairs.append((np.ptp(hull @ k), d))
    least = min(w for w, _ in widths)
    largest = max(d for _, d in pairs)
    return ([c for c in widths if c[0] <= least * (1 + 1e-9)],
            [c for c in pairs if c[1] >= largest * (1 - 1e-9)])


def frame(axis):
    axis = axis / np.linalg.norm(axis)
    helper = np.array([1.0, 0, 0]) if abs(axis[0]) < 0.9 else np.array([0, 1.0, 0])
    u = np.cross(axis, helper)
    u /= np.linalg.norm(u)
    return u, np.cross(axis, u)


def expected_boxes(corners):
    """Candidates for the lengths of the four boxes: for the least width (F, [(w, l)...],
    [(p, d)...]) over every facet of least width, and the same for every diameter pair."""
    hull = ConvexHull(corners.astype(float))
    vertices = corners[hull.vertices].astype(float)
    width_axes = []
    extents = []
    for eq in hull.equations:
        normal = eq[:3]
        extents.append((np.max(-(vertices @ normal + eq[3])), normal))
    least = min(e for e, _ in extents)
    width_axes = [n for e, n in extents if e <= least + 1e-9]
    dist = {(i, j): np.linalg.norm(vertices[j] - vertices[i])
            for i, j in itertools.combinations(range(len(vertices)), 2)}
    diameter = max(dist.values())
    diameter_axes = [vertices[j] - vertices[i] for (i, j), d in dist.items()
                     if d >= diameter - 1e-9]
    out = []
    for f, axes in ((least, width_axes), (diameter, diameter_axes)):
        cands = []
        for axis in axes:
            u, v = frame(axis)
            cands.append(polygon_calipers(np.stack([vertices @ u, vertices @ v], axis=1)))
        out.append((f, cands))
    return out


class HullListing(SuiteCase):
    def write_stack(self, slices, name="stack"):
        directory = self.path(name)
        os.makedirs(directory)
        for i, s in enumerate(slices):
            tifffile.imwrite(os.path.join(directory, "s%02d.tif" % i), s.astype(np.uint16))
        return directory

    def test_single_voxel(self):
        a = np.zeros((4, 5), np.uint16)
        a[1, 2] = 7
        stack = self.write_stack([np.zeros((4, 5), np.uint16), a, np.zeros((2, 3), np.uint16)])
        result = self.assertOk(run("vol_hull_listing", stack, "-", "7"))
        lines = result.text.splitlines()
        self.assertEqual(lines[0], "7\t8\t12")
        self.assertEqual(lines[1:9], ["2\t1\t1", "2\t2\t1", "3\t2\t1", "3\t1\t1",
                                      "2\t1\t2", "2\t2\t2", "3\t2\t2", "3\t1\t2"])
        self.assertEqual(len(lines), 21)
        boxes = self.assertOk(run("vol_hull_boxes", stack, "-", "7")).text.splitlines()
        self.assertEqual(boxes[0], "7")
        self.assertEqual([boxes[i] for i in (1, 3, 5, 7)],
                         ["1\t1\t1", "1\t1.41421\t1.41421", "1.41421\t1.63299\t1.73205",
                          "1.41421\t1.63299\t1.73205"])

    def test_listing_and_boxes_agree_with_qhull(self):
        rng = np.random.default_rng(5)
        slices = []
        for i in range(6):
            shape = (rng.integers(5, 9), rng.integers(5, 10))
            s = np.zeros(shape, np.uint16)
            # Blobs of a few labels, one label in two separate places, the rest background.
            s[1:4, 1:4] = rng.choice([0, 3], size=(3, 3))
            s[rng.integers(0, shape[0]), rng.integers(0, shape[1])] = 9
            s[-2:, -3:] = rng.choice([0, 5, 9], size=(2, 3))
            s[0, 0] = 1000 + i % 2
            slices.append(s)
        stack = self.write_stack(slices)
        volume = padded(slices)
        present = sorted(set(np.unique(volume)))
        listing = self.assertOk(run("vol_hull_listing", stack, "-", "0,3-9,1000-"))
        hulls = parse_listing(listing.text)
        selected = [v for v in present if v in (0, 3, 4, 5, 6, 7, 8, 9) or v >= 1000]
        self.assertEqual(list(hulls), selected)
        for value, (vertices, faces) in hulls.items():
            with self.subTest(value=value):
                corners = voxel_corners(volume, value)
                hull = ConvexHull(corners.astype(float))
                extreme = {tuple(p) for p in corners[hull.vertices]}
                ours = {tuple(p) for p in vertices}
                self.assertEqual(len(ours), len(vertices))
                # Our vertices are voxel corners on the hull, the extreme ones among them all.
                self.assertTrue(extreme <= ours)
                normals = []
                volume6 = 0
                for a, b, c in faces:
                    pa, pb, pc = vertices[a], vertices[b], vertices[c]
                    n = np.cross(pb - pa, pc - pa)
                    self.assertTrue(np.any(n != 0))
                    self.assertLessEqual(np.max((corners - pa) @ n), 0)
                    volume6 += int(np.dot(pa, np.cross(pb, pc)))
                    normals.append(n)
                self.assertAlmostEqual(volume6 / 6, hull.volume, delta=1e-9 * hull.volume)
                directed = [(f[i], f[(i + 1) % 3]) for f in faces for i in range(3)]
                self.assertEqual(len(directed), len(set(directed)))

        boxes = parse_boxes(self.assertOk(run("vol_hull_boxes", stack, "-", "0,3-9,1000-")).text)
        self.assertEqual(list(boxes), selected)
        for value, found in boxes.items():
            with self.subTest(value=value):
                corners = voxel_corners(volume, value).astype(float)
                (least, least_cands), (diameter, diameter_cands) = expected_boxes(corners)
                self.check_box_geometry(found, corners)
                # Box lengths in the printed order: F w l, F p d, w l F, p d F.
                (f1, w1, l1), (f2, p2, d2) = found[0][0], found[1][0]
                (w3, l3, f3), (p4, d4, f4) = found[2][0], found[3][0]
                for f in (f1, f2):
                    self.assertAlmostEqual(f, least, delta=1e-5 * max(1, least))
                for f in (f3, f4):
                    self.assertAlmostEqual(f, diameter, delta=1e-5 * diameter)
                self.assertTrue(self.matches(least_cands, (w1, l1), (p2, d2)), value)
                self.assertTrue(self.matches(diameter_cands, (w3, l3), (p4, d4)), value)

    @staticmethod
    def matches(candidates, wl, pd):
        close = lambda a, b: all(abs(x - y) <= 1e-5 * max(1, abs(y)) for x, y in zip(a, b))
        return any(any(close(wl, c) for c in widths) and any(close(pd, c) for c in pairs)
                   for widths, pairs in candidates)

    def check_box_geometry(self, found, corners):
        """Each box: the edges from its first corner to the other three have the printed
        lengths in the printed order, are at right angles, and the box holds every voxel
        corner."""
        for lengths, box in found:
            p0 = box[0]
            edges = [box[i] - p0 for i in (1, 2, 3)]
            for e, length in zip(edges, lengths):
                self.assertAlmostEqual(np.linalg.norm(e), length, delta=2e-4 * max(1, length))
            for a, b in itertools.combinations(edges, 2):
                self.assertLess(abs(np.dot(a, b)),
                                2e-4 * max(1, np.linalg.norm(a) * np.linalg.norm(b)))
            for e in edges:
                t = (corners - p0) @ e / np.dot(e, e)
                self.assertGreaterEqual(t.min(), -1e-4)
                self.assertLessEqual(t.max(), 1 + 1e-4)

    def test_flat_plate_and_joint_hull_of_two_objects(self):
        # A plate one voxel thick is least wide along z (the fixed frame of the z axis); two
        # far-apart voxels of one value make one hull.
        a = np.zeros((6, 7), np.uint16)
        a[1:5, 2:6] = 4
        a[0, 0] = 2
        b = np.zeros((6, 7), np.uint16)
        b[5, 6] = 2
        stack = self.write_stack([a, b])
        hulls = parse_listing(self.assertOk(run("vol_hull_listing", stack, "-", "2,4")).text)
        self.assertEqual(sorted(map(tuple, hulls[4][0])),
                         sorted(itertools.product((2, 6), (1, 5), (0, 1))))
        self.assertEqual(len(hulls[4][1]), 12)
        joint = {tuple(p) for p in hulls[2][0]}
        self.assertIn((0, 0, 0), joint)
        self.assertIn((7, 6, 2), joint)
        self.assertEqual(len(hulls), 2)
        boxes = parse_boxes(self.assertOk(run("vol_hull_boxes", stack, "-", "4")).text)
        (f, w, l), corners = boxes[4][0]
        self.assertEqual((f, w, l), (1, 4, 4))
        self.assertEqual(sorted(abs(corners[1] - corners[0])), [0, 0, 1])

    def test_nothing_selected_and_failures(self):
        a = np.zeros((3, 3), np.uint16)
        a[1, 1] = 6
        stack = self.write_stack([a])
        for program in ("vol_hull_listing", "vol_hull_boxes"):
            self.assertEqual(self.assertOk(run(program, stack, "-", "7-9")).out, b"")
            self.assertFails(run(program, stack, "-", "5-3"), "bad range list.")
            self.assertFails(run(program, stack, "-", "65536"), "bad range list.")
            self.assertFails(run(program, self.path("missing"), "-", "1"),
                             self.path("missing") + " : directory not open.")
        self.assertUsage("vol_hull_listing", LISTING_USAGE)
        self.assertUsage("vol_hull_listing", LISTING_USAGE, stack, "-", "1", "2")
        self.assertUsage("vol_hull_boxes", BOXES_USAGE, stack, "-")


if __name__ == "__main__":
    unittest.main()
