"""The STL rewriting programs: transforms bit for bit against numpy, colours, joining,
ASCII/binary round trips, read back by numpy-stl and the tests' own reader."""

import os
import struct
import unittest

import numpy as np
from stl import mesh as npstl

import suite_mesh as sm
from suite_test import SuiteCase, run

F32 = np.float32


def unit_normals(v):
    """The unit normals of Nx3x3 float32 vertices, as the programs compute them (double)."""
    v = v.astype(np.float64)
    k = np.cross(v[:, 1] - v[:, 0], v[:, 2] - v[:, 0])
    return k / np.linalg.norm(k, axis=1)[:, None]


class RewriteTest(SuiteCase):
    def setUp(self):
        super().setUp()
        rng = np.random.default_rng(5)
        self.facets = [t + rng.normal(0, 0.01, (3, 3)) for t in sm.box_facets((3, 2, 1), (1, -2, 5))]
        self.attrs = list(range(0x8000, 0x800C))
        self.src = sm.write(self.path("in.stl"), sm.binary_stl(self.facets, self.attrs))
        _, _, self.v, _ = sm.read_binary_file(self.src)

    def out(self, name="out.stl"):
        return sm.read_binary_file(self.path(name))

    def test_translate_and_scale_bit_for_bit(self):
        self.assertOk(run("mesh_translate", self.src, "0.1", "-3", "1e3", self.path("out.stl")))
        count, n, v, a = self.out()
        self.assertEqual(count, 12)
        np.testing.assert_array_equal(v, (self.v + [0.1, -3, 1e3]).astype(F32))
        np.testing.assert_array_equal(n, unit_normals(self.v).astype(F32))
        np.testing.assert_array_equal(a, self.attrs)

        # the input as its own output is read whole before it is replaced
        self.assertOk(run("mesh_translate", self.src, 1, 0, 0, self.src))
        np.testing.assert_array_equal(sm.read_binary_file(self.src)[2],
                                      (self.v + [1, 0, 0]).astype(F32))
        self.assertNoTemporaries()
        sm.write(self.src, sm.binary_stl(self.facets, self.attrs))

        self.assertOk(run("mesh_scale", self.src, "2", self.path("out.stl")))
        np.testing.assert_array_equal(self.out()[2], (self.v * 2).astype(F32))
        self.assertOk(run("mesh_scale", self.src, "1", "1", "-1", self.path("out.stl")))
        _, n, v, _ = self.out()
        mirrored = (self.v * [1, 1, -1]).astype(F32)
        np.testing.assert_array_equal(v, mirrored)  # vertex order kept
        np.testing.assert_array_equal(n, unit_normals(mirrored).astype(F32))
        self.assertLess(npstl.Mesh.from_file(self.path("out.stl")).get_mass_properties()[0], 0)

    def test_linear_warp(self):
        self.assertOk(run("mesh_linear_warp", self.src, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1,
                          self.path("out.stl")))
        _, n, v, a = self.out()
        np.testing.assert_array_equal(v, self.v)
        np.testing.assert_array_equal(n, unit_normals(self.v).astype(F32))
        np.testing.assert_array_equal(a, self.attrs)

        # a rotation about z by 90 degrees with an offset: vertices and mapped normals
        args = [5, 0, -1, 0, -2, 1, 0, 0, 0.5, 0, 0, 1]
        self.assertOk(run("mesh_linear_warp", self.src, *args, self.path("out.stl")))
        _, n, v, _ = self.out()
        m = np.array(args, dtype=np.float64).reshape(3, 4)

        def image(p):
            return ((m[:, 0] + m[:, 1] * p[..., 0:1]) + m[:, 2] * p[..., 1:2]) + m[:, 3] * p[..., 2:3]

        np.testing.assert_array_equal(v, image(self.v).astype(F32))
        n32 = unit_normals(self.v).astype(F32).astype(np.float64)
        expected = (image(n32).astype(F32).astype(np.float64) - m[:, 0]).astype(F32)
        np.testing.assert_array_equal(n, expected)
        mesh = npstl.Mesh.from_file(self.path("out.stl"))
        self.assertAlmostEqual(mesh.get_mass_properties()[0], 6, delta=0.3)

    def test_set_tint(self):
        cases = [((7, 7, 7), 0x8000), ((255, 0, 8), 0xFC01), (("red", "x", "0"), 0x8000), ((), 0)]
        for rgb, attribute in cases:
            self.assertOk(run("mesh_set_tint", self.src, *rgb, self.path("out.stl")))
            _, n, v, a = self.out()
            np.testing.assert_array_equal(a, [attribute] * 12)
            np.testing.assert_array_equal(v, self.v)
        for bad in ((-1, 0, 0), (0, 256, 0)):
            self.assertFails(run("mesh_set_tint", self.src, *bad, self.path("bad.stl")),
                             "bad surface color.")
            self.assertFalse(os.path.exists(self.path("bad.stl")))

    def test_concatenate_files_stdin_and_itself(self):
        ascii_path = sm.write(self.path("a.stl"), sm.ascii_stl(sm.cube_facets(2)))
        piped = sm.binary_stl(sm.cube_facets(), [0x8421] * 12) + sm.ascii_stl(sm.cube_facets())
        self.assertOk(run("mesh_concatenate", self.src, "-", ascii_path, "-", self.path("in.stl"),
                          input=piped))
        count, _, v, a = self.out("in.stl")  # the output replaced an input only at the end
        self.assertEqual(count, 48)
        np.testing.assert_array_equal(v[:12], self.v)
        np.testing.assert_array_equal(a, self.attrs + [0x8421] * 12 + [0] * 24)
        self.assertAlmostEqual(npstl.Mesh.from_file(self.path("in.stl")).get_mass_properties()[0],
                               6 + 1 + 8 + 1, delta=0.3)
        self.assertNoTemporaries()

        self.assertFails(run("mesh_concatenate", self.src, self.path("none"), self.path("j.stl")),
                         self.path("none") + " : file not found.")
        self.assertFalse(os.path.exists(self.path("j.stl")))

    def test_text_binary_round_trip(self):
        ascii_path = sm.write(self.path("a.stl"), sm.ascii_stl(self.facets))
        r = self.assertOk(run("mesh_text_to_binary", ascii_path, self.path("out.stl")))
        self.assertEqual(r.err, "")
        _, n, v, a = self.out()
        np.testing.assert_array_equal(v, np.array(self.facets, dtype=F32))
        np.testing.assert_array_equal(a, [0] * 12)
        r = self.assertOk(run("mesh_text_to_binary", self.src, self.path("b.stl")))
        self.assertEqual(r.err, self.src + " : just a binary STL (warning).\n")

        text = self.assertOk(run("mesh_binary_to_text", self.src)).text
        lines = text.splitlines()
        self.assertEqual(lines[:3], ["solid", "facet normal " + " ".join(
            "%lf" % x for x in unit_normals(self.v)[0]), "outer loop"])
        self.assertEqual(lines[3], "vertex " + " ".join("%lf" % x for x in self.v[0, 0]))
        self.assertEqual(lines[-1], "endsolid")
        back = sm.write(self.path("t.stl"), text.encode())
        np.testing.assert_allclose(npstl.Mesh.from_file(back).vectors, self.v, atol=1e-6)

        exact = self.assertOk(run("mesh_binary_to_text", self.src, "%.9e")).text
        self.assertTrue(exact.splitlines()[3].startswith("vertex %.9e" % self.v[0, 0, 0]))
        sm.write(self.path("t.stl"), exact.encode())
        self.assertOk(run("mesh_text_to_binary", self.path("t.stl"), self.path("tb.stl")))
        np.testing.assert_array_equal(self.out("tb.stl")[2], self.v)
        short = self.assertOk(run("mesh_binary_to_text", self.src, "<%%%.3f>")).text
        self.assertIn("vertex <%" + "%.3f" % self.v[0, 0, 0] + ">", short)
        r = self.assertOk(run("mesh_binary_to_text", back))
        self.assertEqual(r.err, back + " : just an ASCII STL (warning).\n")

    def test_refused_formats(self):
        usage = "usage : mesh_binary_to_text binary_STL {format}"
        for bad in ("%d", "%s", "%f %f", "%*f", "%Lf", "%n", "x", "%.3", "%f%"):
            self.assertFails(run("mesh_binary_to_text", self.src, bad), usage)

    def test_empty_truncated_and_failed_inputs(self):
        empty = sm.write(self.path("e.stl"), sm.binary_stl([]))
        self.assertOk(run("mesh_translate", empty, 1, 1, 1, self.path("out.stl")))
        with open(self.path("out.stl"), "rb") as f:
            self.assertEqual(f.read(), bytes(84))
        cut = sm.write(self.path("cut.stl"), sm.binary_stl(self.facets)[:-60])
        r = self.assertOk(run("mesh_scale", cut, 1, self.path("out.stl")))
        self.assertEqual(r.err, cut + " : truncated STL (warning).\n")
        self.assertEqual(self.out()[0], 10)
        header = sm.write(self.path("h.stl"), b"abc")
        cases = [
            (("mesh_translate", self.path("none"), 1, 1, 1, self.path("o")),
             self.path("none") + " : file not found."),
            (("mesh_set_tint", header, self.path("o")), header + " : STL header read error."),
            (("mesh_scale", self.src, 1, 2, self.path("o")),
             "usage : mesh_scale orgSTL ratio|(Rx Ry Rz) newSTL"),
            (("mesh_translate", self.src, 0, 0, 0, "/dev/full"), "/dev/full : STL facet data write error."),
            (("mesh_concatenate", self.src, self.path("no", "dir.stl")),
             self.path("no", "dir.stl") + " : file not stored."),
        ]
        for args, message in cases:
            self.assertFails(run(*args), message)


if __name__ == "__main__":
    unittest.main()
