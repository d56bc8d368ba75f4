"""The STL measuring and listing programs against numpy-stl and admesh, and their handling
of several files, missing files and damaged ones."""

import unittest

import numpy as np
from stl import mesh as npstl

import suite_mesh as sm
from suite_test import SuiteCase, run


def tri(area):
    """A right triangle of the given area in the plane z = 0."""
    s = float(np.sqrt(2 * area))
    return np.array([[0, 0, 0], [s, 0, 0], [0, s, 0]], dtype=np.float64)


class MeasureTest(SuiteCase):
    def setUp(self):
        super().setUp()
        rng = np.random.default_rng(3)
        # a closed, slightly irregular box
        self.box = [t * [1, 1, 1] for t in sm.box_facets((3, 2, 1.5), (1, -2, 5))]
        self.box_path = sm.write(self.path("box.stl"), sm.binary_stl(self.box))
        # a closed hexahedron with moved corners (each corner moved once, so edges stay shared)
        moved = {}
        blob = []
        for t in sm.box_facets((4, 4, 4)):
            blob.append(np.array([moved.setdefault(tuple(p), p + rng.normal(0, 0.3, 3))
                                  for p in t]))
        self.blob = sm.write(self.path("blob.stl"), sm.binary_stl(blob,
            attributes=[0x8000 | (i * 1000) % 32768 for i in range(12)]))

    def test_histogram_bins_and_selection(self):
        facets = [tri(0.5), tri(0.49), tri(2.6), tri(0.5)]
        path = sm.write(self.path("t.stl"), sm.binary_stl(facets, [0, 0xFC00, 0x8421, 5]))
        out = self.assertOk(run("mesh_triangle_histogram", path, 1)).text
        self.assertEqual(out, "0\t0.000000\t0.500000\t\t1\n1\t0.500000\t1.500000\t\t2\n"
                              "3\t2.500000\t3.500000\t\t1\n")
        cases = [(("0",), "1\t0.500000\t1.500000\t\t1\n"),
                 (("255", "0", "0"), "0\t0.000000\t0.500000\t\t1\n"),
                 (("8", "8", "8"), "3\t2.500000\t3.500000\t\t1\n"),
                 (("5",), "1\t0.500000\t1.500000\t\t1\n")]
        for selection, expected in cases:
            self.assertEqual(self.assertOk(run("mesh_triangle_histogram", path, *selection, 1)).text,
                             expected)
        ascii_path = sm.write(self.path("a.stl"), sm.ascii_stl(facets))
        self.assertIn("\t\t2\n", self.assertOk(run("mesh_triangle_histogram", ascii_path, 0, 1)).text)
        errors = [((path, 70000, 1), "bad flag."), ((path, 256, 0, 0, 1), "bad color."),
                  ((path, "nan", 0, 0, 1), "bad color."), ((path, 0), "bad bin size."),
                  ((path, "-1"), "bad bin size."), ((path, "inf"), "bad bin size."),
                  ((self.path("x.stl"), 1), self.path("x.stl") + " : STL file not found."),
                  ((path,), "usage : mesh_triangle_histogram STL_file {flag|(R G B)} bin_size")]
        for args, message in errors:
            self.assertFails(run("mesh_triangle_histogram", *args), message)

    def test_census_against_numpy_stl(self):
        out = self.assertOk(run("mesh_attribute_census", self.blob)).text.splitlines()
        mesh = npstl.Mesh.from_file(self.blob)
        areas = mesh.areas.reshape(-1)
        attrs = [0x8000 | (i * 1000) % 32768 for i in range(12)]
        expected = {}
        for a, area in zip(attrs, areas):
            n, s = expected.get(a, (0, 0.0))
            expected[a] = (n + 1, s + area)
        self.assertEqual(len(out), len(expected))
        for line in out:
            fields = line.split("\t")
            a = int(fields[0])
            r, g, b = ((a >> 10) & 31, (a >> 5) & 31, a & 31)
            self.assertEqual([int(x) for x in fields[1:4]],
                             [int(c / 31 * 255 + 0.5) for c in (r, g, b)])
            self.assertEqual(int(fields[4]), expected[a][0])
            self.assertAlmostEqual(float(fields[5]), expected[a][1], places=4)
        ascii_path = sm.write(self.path("a.stl"), sm.ascii_stl(self.box))
        self.assertEqual(self.assertOk(run("mesh_attribute_census", ascii_path)).text,
                         "0\t12\t%lf\n" % 27.0)

    def test_closure_area_volume_bounds(self):
        inward = sm.write(self.path("in.stl"), sm.binary_stl(sm.cube_facets(outward=False)))
        single = sm.write(self.path("one.stl"), sm.binary_stl([tri(2)]))
        empty = sm.write(self.path("e.stl"), sm.binary_stl([]))
        files = [self.box_path, self.path("missing.stl"), inward, single, self.blob, empty]
        closure = self.assertOk(run("mesh_closure_test", *files))
        self.assertEqual(closure.err, self.path("missing.stl") + " : file not found.\n")
        lines = [line.split("\t") for line in closure.text.splitlines()]
        self.assertEqual(lines[0], [self.box_path, "12", "0.000000", "0.000000", "0.000000",
                                    "27.000000"])
        self.assertEqual(lines[2][1:], ["1", "0.000000", "0.000000", "2.000000", "2.000000"])
        np.testing.assert_allclose([float(x) for x in lines[3][2:5]], [0, 0, 0], atol=1e-5)

        volume = self.assertOk(run("mesh_surface_volume", *files)).text.splitlines()
        self.assertEqual(volume[0], self.box_path + "\t12\t27.000000\t9.000000")
        self.assertEqual(volume[1], inward + "\t12\t6.000000\t-1.000000")
        self.assertEqual(volume[4], empty + "\t0\t0.000000\t0.000000")
        mesh = npstl.Mesh.from_file(self.blob)
        blob = volume[3].split("\t")
        self.assertAlmostEqual(float(blob[2]), mesh.areas.sum(), places=4)
        self.assertAlmostEqual(float(blob[3]), mesh.get_mass_properties()[0], places=4)
        self.assertAlmostEqual(float(blob[3]), sm.admesh_stats(self.blob)["volume"], places=3)

        bounds = self.assertOk(run("mesh_bounds", *files)).text.splitlines()
        self.assertEqual(bounds[0], self.box_path + "\t12\t1.000000\t-2.000000\t5.000000"
                                                    "\t4.000000\t0.000000\t6.500000")
        self.assertEqual(bounds[4], empty + "\t0" + "\t0.000000" * 6)
        blob = [float(x) for x in bounds[3].split("\t")[2:]]
        np.testing.assert_allclose(blob, list(mesh.min_) + list(mesh.max_), atol=5e-7)
        stats = sm.admesh_stats(self.blob)
        np.testing.assert_allclose(blob, [stats[k] for k in ("minx", "miny", "minz", "maxx",
                                                            "maxy", "maxz")], atol=5e-7)

    def test_listing_builds_stdin_and_truncation(self):
        attrs = [0] * 11 + [0xFC01]
        data = sm.binary_stl(self.box, attrs)
        cut = sm.write(self.path("cut.stl"), data[:-70])
        plain = self.assertOk(run("mesh_vertex_listing", "-", cut, input=data))
        self.assertEqual(plain.err, cut + " : truncated STL (warning).\n")
        lines = plain.text.splitlines()
        self.assertEqual(lines[0], "-")
        self.assertEqual(lines[1], " ".join("%f" % x for x in self.box[0].reshape(9)))
        self.assertEqual(lines[13], cut)
        self.assertEqual(len(lines), 13 + 1 + 10)
        tinted = self.assertOk(run("mesh_vertex_listing_tinted", "-", input=data)).text.splitlines()
        self.assertEqual(tinted[12], lines[12] + " 255 0 8")
        self.assertEqual(tinted[11], lines[11])
        header = sm.write(self.path("h.stl"), b"solid")
        r = self.assertOk(run("mesh_bounds", header))
        self.assertEqual((r.text, r.err), ("", header + " : STL header read error.\n"))
        for name in ("mesh_bounds", "mesh_closure_test", "mesh_surface_volume",
                     "mesh_vertex_listing"):
            self.assertFails(run(name), "usage : %s STL_files" % name)


if __name__ == "__main__":
    unittest.main()
