"""mesh_ellipsoid_maker and mesh_solid_moments: ellipsoid surfaces closed (admesh) with the
right volume and shape, and the moments of closed meshes against the eigen-decomposition of
their second-moment tensor (numpy-stl's mass properties)."""

import math
import unittest

import numpy as np
from stl import mesh as npstl

import suite_mesh as sm
from suite_test import SuiteCase, run

USAGE = "usage : mesh_ellipsoid_maker {level} {xO yO zO lon lat rot A B C} {scR scG scB} STL_file"


def axes(lon, lat, rot):
    l, b, g = (math.radians(x) for x in (lon, lat, rot))
    w = np.array([math.cos(l) * math.cos(b), math.sin(l) * math.cos(b), math.sin(b)])
    u = np.array([math.sin(l) * math.cos(g) + math.cos(l) * math.sin(b) * math.sin(g),
                  math.sin(l) * math.sin(b) * math.sin(g) - math.cos(l) * math.cos(g),
                  -math.cos(b) * math.sin(g)])
    v = np.cross(w, u)
    return u, v, w


class EllipsoidTest(SuiteCase):
    def make(self, *args, input=None):
        out = self.path("e.stl")
        self.assertOk(run("mesh_ellipsoid_maker", *args, out, input=input))
        return sm.read_binary_file(out)

    def test_surface_volume_and_orientation(self):
        centre = np.array([1.0, -2.0, 3.0])
        count, n, v, a = self.make(6, *centre, 30, 20, 10, 5, 3, 2, 255, 255, 255)
        self.assertEqual(count, 4 * 4 ** 6)
        self.assertTrue((a == 0xFFFF).all())
        u, vv, w = axes(30, 20, 10)
        d = v.reshape(-1, 3) - centre
        radius = (d @ u / 5) ** 2 + (d @ vv / 3) ** 2 + (d @ w / 2) ** 2
        np.testing.assert_allclose(radius, 1, atol=2e-6)
        self.assertTrue((np.einsum("ij,ij->i", n, v.mean(axis=1) - centre) > 0).all())
        stats = sm.admesh_stats(self.path("e.stl"))
        self.assertEqual((stats["disconnected"], stats["backwards"], stats["reversed"]), (0, 0, 0))
        exact = 4 / 3 * math.pi * 30
        self.assertLess(abs(stats["volume"] - exact) / exact, 0.01)
        self.assertLess(abs(npstl.Mesh.from_file(self.path("e.stl")).get_mass_properties()[0]
                            - exact) / exact, 0.01)

    def test_levels_order_and_axes(self):
        count, _, v, a = self.make(0, 0, 0, 0, 0, 0, 2, 2, 2)
        self.assertEqual(count, 4)
        self.assertTrue((a == 0).all())
        base = np.array([[0, -0.9428090415820634, -0.3333333333333333],
                         [-0.816496580927726, 0.4714045207910317, -0.3333333333333333],
                         [0.816496580927726, 0.4714045207910317, -0.3333333333333333], [0, 0, 1]])
        faces = [(1, 3, 2), (0, 3, 1), (0, 2, 3), (0, 1, 2)]  # F3, F2, F1, F0
        np.testing.assert_allclose(v, 2 * base[np.array(faces)], atol=1e-6)
        self.assertEqual(self.make(2, 0, 0, 0, 9, 8, 7, 1, 1, 1)[0], 64)
        # without angles C lies along x, A along y and B along z
        _, _, v, _ = self.make(3, 0, 0, 0, 0, 0, 0, 3, 2, 1)
        p = v.reshape(-1, 3)
        np.testing.assert_allclose((p[:, 0] / 1) ** 2 + (p[:, 1] / 3) ** 2 + (p[:, 2] / 2) ** 2, 1,
                                   atol=2e-6)

    def test_standard_input_lines(self):
        text = ("0 0 0 0 0 0 1 1 1 1 2\n"          # 11 words: skipped
                "1 0 0 0 0 0 0 1 1 1\n"            # level 1
                "\n"
                "2 5 5 5 0 0 0 1 2 3 255 0 8 x y\n")  # 15 words read as 13
        count, _, v, a = self.make(7, 7, 7, input=text)
        self.assertEqual(count, 16 + 64)
        self.assertTrue((a[:16] == 0x8000 | (0 << 10) | (0 << 5) | 0).all())
        self.assertTrue((a[16:] == 0xFC01).all())
        np.testing.assert_allclose(np.linalg.norm(v[:16].reshape(-1, 3), axis=1), 1, atol=1e-6)
        self.assertEqual(self.make(input="0 0 0 0 0 0 1 1 1\n")[0], 4)

    def test_refusals(self):
        out = self.path("x.stl")
        cases = [(("-1", out), "bad recursion level."), (("15", out), "bad recursion level."),
                 (("1", 0, 0, 256, out), "bad surface color."),
                 ((0, 0, 0, 0, 0, 0, 0, 1, 1, out), "bad axial radius."),
                 ((0, 0, 0, 0, 0, 0, 1, "nan", 1, out), "bad axial radius."),
                 ((0, 0, 0, 0, 0, 0, 1, 1, -1, out), "bad axial radius."),
                 ((1, 2, out), USAGE)]
        for args, message in cases:
            self.assertFails(run("mesh_ellipsoid_maker", *args), message)
        self.assertFails(run("mesh_ellipsoid_maker", out, input="1 2 3\n"), "no parameter.")
        self.assertFails(run("mesh_ellipsoid_maker", out, input="14 0 0 0 0 0 0 1 1 1\n" * 5),
                         "bad recursion level.")
        self.assertFails(run("mesh_ellipsoid_maker", 0, 0, 0, 0, 0, 0, 1, 1, 1, self.path("n", "x")),
                         self.path("n", "x") + " : STL file not stored.")


def second_moments(path):
    """Volume, centroid and the eigenvalues (ascending) and eigenvectors of the second-moment
    tensor about the centroid, from numpy-stl's inertia tensor."""
    volume, cog, inertia = npstl.Mesh.from_file(path).get_mass_properties()
    c = np.trace(inertia) / 2 * np.eye(3) - inertia
    values, vectors = np.linalg.eigh(c)
    return volume, cog, values, vectors


class MomentsTest(SuiteCase):
    def lines(self, *args):
        out = self.assertOk(run("mesh_solid_moments", *args)).text.splitlines()
        return [[float(x) for x in line.split("\t")] for line in out]

    def test_box(self):
        box = sm.write(self.path("b.stl"), sm.binary_stl(sm.box_facets((6, 4, 2), (-2, 0, 2))))
        out = self.lines(box)
        self.assertAlmostEqual(out[0][0], 48, places=5)
        np.testing.assert_allclose(out[1], [1, 2, 3], atol=1e-9)
        self.assertAlmostEqual(out[2][1], 0, delta=1e-3)
        self.assertAlmostEqual(abs(out[2][0]) % 180, 0, delta=1e-3)
        self.assertTrue(0 <= out[2][2] <= 180)
        f = math.sqrt(5 / 3)
        np.testing.assert_allclose(out[3], [1 * f, 2 * f, 3 * f], rtol=1e-5)
        given = self.lines(box, 1, 2, 3)
        self.assertEqual(given[0], out[0])
        np.testing.assert_allclose(given[2:], out[2:], rtol=1e-5, atol=1e-6)

    def test_ellipsoid_against_eigen_decomposition(self):
        stl = self.path("e.stl")
        self.assertOk(run("mesh_ellipsoid_maker", 5, 1, 2, 3, 40, 25, 15, 5, 3, 2, stl))
        out = self.lines(stl)
        volume, cog, values, vectors = second_moments(stl)
        self.assertAlmostEqual(out[0][0], volume, places=3)
        np.testing.assert_allclose(out[1], cog, atol=1e-4)
        np.testing.assert_allclose(out[3], np.sqrt(5 * values / volume), rtol=1e-4)
        np.testing.assert_allclose(out[3], [2, 3, 5], rtol=0.02)
        lon, lat = math.radians(out[2][0]), math.radians(out[2][1])
        direction = np.array([math.cos(lat) * math.cos(lon), math.cos(lat) * math.sin(lon),
                              math.sin(lat)])
        self.assertGreater(abs(direction @ vectors[:, 2]), 1 - 1e-6)
        self.assertTrue(0 <= out[2][2] <= 180)

    def test_refusals(self):
        inward = sm.write(self.path("i.stl"), sm.binary_stl(sm.cube_facets(outward=False)))
        empty = sm.write(self.path("e.stl"), sm.binary_stl([]))
        for path in (inward, empty):
            self.assertFails(run("mesh_solid_moments", path), "non-positive total volume.")
        self.assertFails(run("mesh_solid_moments", self.path("x")),
                         self.path("x") + " : STL file not found.")
        header = sm.write(self.path("h"), b"ab")
        self.assertFails(run("mesh_solid_moments", header), header + " : STL header read error.")
        self.assertFails(run("mesh_solid_moments", inward, 1),
                         "usage : mesh_solid_moments STL_file {x0 y0 z0}")


if __name__ == "__main__":
    unittest.main()
