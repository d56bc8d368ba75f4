"""vol_hull_mesh against the hull of every selected voxel corner by scipy (qhull) and
qconvex: volume, area, vertices, outward integer normals and the colour words; admesh finds
the mesh closed."""

import itertools
import os
import re
import unittest

import numpy as np
import tifffile
from scipy.spatial import ConvexHull

import suite_mesh as sm
from suite_test import SuiteCase, run, tool

USAGE = "usage : vol_hull_mesh directory nameFile rangeList STL"


def voxel_corners(stack, selected):
    corners = set()
    for z, s in enumerate(stack):
        for y, x in zip(*np.nonzero(np.isin(s, selected))):
            for dx, dy, dz in itertools.product((0, 1), repeat=3):
                corners.add((int(x) + dx, int(y) + dy, z + dz))
    return np.array(sorted(corners), dtype=np.float64)


class HullMeshTest(SuiteCase):
    def write_stack(self, slices):
        directory = self.path("stack")
        os.makedirs(directory)
        for i, s in enumerate(slices):
            tifffile.imwrite(os.path.join(directory, "s%02d.tif" % i), s.astype(np.uint16))
        return directory

    def check_hull(self, stl_bytes, corners):
        count, normals, v, attrs = sm.read_binary_stl(stl_bytes)
        ref = ConvexHull(corners)
        k = np.cross(v[:, 1] - v[:, 0], v[:, 2] - v[:, 0])
        np.testing.assert_array_equal(normals, k)  # exact integer normals, not normalised
        centre = corners.mean(axis=0)
        self.assertTrue((np.einsum("ij,ij->i", k, v[:, 0] - centre) > 0).all())
        self.assertAlmostEqual(np.linalg.norm(k, axis=1).sum() / 2, ref.area, places=6)
        self.assertAlmostEqual(np.einsum("ij,ij->i", k, v[:, 0]).sum() / 6, ref.volume, places=6)
        # every extreme corner is a vertex; the other vertices are corners on the hull's
        # edges or faces, which the triangulation may use
        ours = {tuple(p) for p in v.reshape(-1, 3)}
        self.assertLessEqual({tuple(p) for p in corners[ref.vertices]}, ours)
        self.assertLessEqual(ours, {tuple(p) for p in corners})
        eq = ref.equations
        on_hull = np.abs(eq[:, :3] @ np.array(sorted(ours)).T + eq[:, 3:4]).min(axis=0)
        self.assertLess(on_hull.max(), 1e-9)
        expected = 0x8000 | np.where(k[:, 0] != 0, 0x7C00, 0) | np.where(k[:, 1] != 0, 0x03E0, 0) \
            | np.where(k[:, 2] != 0, 0x001F, 0)
        np.testing.assert_array_equal(attrs, expected)
        return count

    def test_single_voxel(self):
        a = np.zeros((4, 5), np.uint16)
        a[1, 2] = 7
        stack = self.write_stack([np.zeros((4, 5)), a, np.zeros((2, 3))])
        r = self.assertOk(run("vol_hull_mesh", stack, "-", "7", "-"))
        self.assertEqual(self.check_hull(r.out, voxel_corners([np.zeros((4, 5)), a], [7])), 12)
        self.assertEqual(sorted(set(sm.read_binary_stl(r.out)[3])), [0x801F, 0x83E0, 0xFC00])

    def test_random_object_against_qhull_and_admesh(self):
        rng = np.random.default_rng(4)
        slices = []
        for z in range(7):
            h, w = (12, 10) if z != 3 else (6, 7)  # a smaller slice is padded with zeros
            s = np.zeros((h, w), np.uint16)
            pick = rng.random((h, w)) < 0.08
            s[pick] = rng.integers(1, 5, pick.sum())
            s[2, :] = 0  # an empty row between rows with voxels
            slices.append(s)
        stack = self.write_stack(slices)
        out = self.path("h.stl")
        self.assertOk(run("vol_hull_mesh", stack, "-", "2-3", out))
        with open(out, "rb") as f:
            data = f.read()
        corners = voxel_corners(slices, [2, 3])
        self.check_hull(data, corners)
        stats = sm.admesh_stats(out)
        self.assertEqual((stats["disconnected"], stats["backwards"]), (0, 0))
        self.assertAlmostEqual(stats["volume"], ConvexHull(corners).volume, places=3)
        text = "3\n%d\n" % len(corners) + "".join("%d %d %d\n" % tuple(p) for p in corners)
        q = tool("qconvex", "FA", "s", input=text)
        figures = q.err + q.text
        volume = float(re.search(r"(?:Total|Approximate) volume:\s*([-0-9.e+]+)", figures).group(1))
        self.assertAlmostEqual(volume, ConvexHull(corners).volume, places=3)

    def test_refusals(self):
        stack = self.write_stack([np.ones((3, 3))])
        self.assertFails(run("vol_hull_mesh", stack, "-", "5", self.path("o.stl")),
                         "no applicable memory for CH3D.")
        self.assertFalse(os.path.exists(self.path("o.stl")))
        self.assertFails(run("vol_hull_mesh", stack, "-", "x", self.path("o.stl")),
                         "bad range list.")
        self.assertFails(run("vol_hull_mesh", stack, "-", "1", self.path("no", "o.stl")),
                         "file not stored.")
        self.assertUsage("vol_hull_mesh", USAGE, stack, "-", "1")


if __name__ == "__main__":
    unittest.main()
