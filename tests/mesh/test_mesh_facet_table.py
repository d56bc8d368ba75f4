"""mesh_facet_table: the scaled reader's facets as text, against numpy-stl's reading of the
same file."""

import unittest

import numpy as np
from stl import mesh as npstl

import suite_mesh as sm
from suite_test import SuiteCase, run


class FacetTableTest(SuiteCase):
    def test_binary_and_ascii_match_numpy_stl(self):
        facets = sm.box_facets((2.5, 1, 3), origin=(-1, 0.125, 100))
        attrs = [0] * 12
        attrs[3] = 0x8000 | (31 << 10) | 1  # coloured facet: 255 0 8
        binary = sm.write(self.path("b.stl"), sm.binary_stl(facets, attrs))
        ascii_path = sm.write(self.path("a.stl"), sm.ascii_stl(facets))
        expected = npstl.Mesh.from_file(binary).vectors.reshape(-1, 9)
        for path in (binary, ascii_path):
            out = self.assertOk(run("mesh_facet_table", path, 1, 2, 3)).text.splitlines()
            self.assertEqual(out[0], "12\t-1\t0.125\t100\t1.5\t1.125\t103")
            rows = [line.split("\t") for line in out[1:]]
            got = np.array([[float(x) for x in r[:9]] for r in rows])
            np.testing.assert_array_equal(got, expected)
            colours = [r[9] for r in rows]
            self.assertEqual(colours[3], "255 0 8" if path == binary else "1 2 3")
            self.assertEqual(colours[0], "1 2 3")
        # without a colour argument the colour column is left out
        out = self.assertOk(run("mesh_facet_table", binary)).text.splitlines()
        self.assertEqual(len(out[1].split("\t")), 9)

    def test_errors(self):
        few = sm.write(self.path("few.stl"), sm.binary_stl([], count=0))
        printable = sm.write(self.path("p.stl"), b"solid x\n" + b"abc " * 30)
        cut = sm.write(self.path("cut.stl"), sm.binary_stl(sm.cube_facets())[:-10])
        empty_ascii = sm.write(self.path("e.stl"), b"solid x\n" + b" " * 90 + b"\nendsolid\n")
        cases = [
            ((few,), "facet data read error."),
            ((printable,), "ASCII facet data read error."),
            ((cut,), "binary facet data read error."),
            ((self.path("none.stl"),), "STL file not found."),
            ((empty_ascii, 256), "bad color."),
            ((empty_ascii, 1, 2), "usage : mesh_facet_table STL {gray|(R G B)}"),
        ]
        for args, message in cases:
            self.assertFails(run("mesh_facet_table", *args), message)
        r = self.assertOk(run("mesh_facet_table", empty_ascii))
        self.assertEqual(r.out, b"")
        stdin = self.assertOk(run("mesh_facet_table", "-x", input=sm.binary_stl(sm.cube_facets())))
        self.assertEqual(stdin.text.splitlines()[0], "12\t0\t0\t0\t1\t1\t1")


if __name__ == "__main__":
    unittest.main()
