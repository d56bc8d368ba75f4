"""The ZCP and PLY programs: shared vertices against numpy.unique and the bucket numbering,
the per-facet forms (the big-endian PLY read by meshio, whose PLY reader cannot follow face
records with colour bytes before the list, so ZCP is read by the tests' own reader), text
listing and building, and hulls against scipy and qconvex."""

import os
import struct
import unittest

import meshio
import numpy as np
from scipy.spatial import ConvexHull

import suite_mesh as sm
from suite_test import SuiteCase, run, tool


def bucket_numbering(corners):
    """The expected vertex list of mesh_to_tintmesh for Nx3 float32 corners in reading order:
    distinct vertices (equal as floats) numbered bucket by bucket, latest found first."""
    found, ids = {}, []
    for p in corners:
        key = tuple(float(c) + 0.0 for c in p)  # -0 == 0
        if key not in found:
            found[key] = len(found)
            ids.append(p)
        # (no NaN in these fixtures)

    def bucket(p):
        s = [sum(struct.pack("<f", float(c))) % 16 for c in p]
        return s[0] * 256 + s[1] * 16 + s[2]

    order = sorted(range(len(ids)), key=lambda i: (bucket(ids[i]), -i))
    return [ids[i] for i in order]


class ToTintmeshTest(SuiteCase):
    def test_cube_shared_vertices_numbering_and_colours(self):
        facets = [t + 0.25 for t in sm.box_facets((2, 3, 1.5), (-1, 0.5, 2))]
        attrs = [0] * 12
        attrs[4] = 0x8000 | (31 << 10) | 1
        stl = sm.write(self.path("c.stl"), sm.binary_stl(facets, attrs))
        self.assertOk(run("mesh_to_tintmesh", stl, 10, 20, 30, self.path("c.zcp")))
        v, f, c = sm.read_zcp_file(self.path("c.zcp"))
        self.assertEqual((len(v), len(f)), (8, 12))
        _, _, corners, _ = sm.read_binary_file(stl)
        corners = corners.reshape(-1, 3).astype(np.float32)
        np.testing.assert_array_equal(np.unique(v, axis=0), np.unique(corners, axis=0))
        np.testing.assert_array_equal(v, np.array(bucket_numbering(corners), dtype=np.float64))
        np.testing.assert_array_equal(v[f].reshape(-1, 3), corners)
        expected = [[10, 20, 30]] * 12
        expected[4] = [255, 0, 8]
        np.testing.assert_array_equal(c, expected)
        self.assertOk(run("mesh_to_tintmesh", stl, self.path("d.zcp")))
        self.assertEqual(sm.read_zcp_file(self.path("d.zcp"))[2][0].tolist(), [255, 255, 255])

    def test_exact_matching_and_streams(self):
        one = np.float32(1)
        next_one = np.nextafter(one, np.float32(2))
        facets = [np.array([[0, 0, 0], [1, 0, 0], [0, 1, 0]]),
                  np.array([[-0.0, 0, 0], [0, 1, 0], [0, 0, 1]]),     # -0 meets 0
                  np.array([[0, 0, 0], [float(next_one), 0, 0], [0, 0, 1]])]  # 1 + ulp stays
        data = sm.binary_stl(facets)
        r = self.assertOk(run("mesh_to_tintmesh", "-", "-", input=data))
        v, f, _ = sm.read_zcp(r.out)
        self.assertEqual(len(v), 5)
        self.assertEqual(len({tuple(x) for x in v}), 5)
        self.assertEqual(len(set(f[0]) & set(f[1])), 2)  # the origin and (0, 1, 0)
        self.assertEqual(len(set(f[0]) & set(f[2])), 1)  # the origin only
        corners = sm.read_binary_stl(data)[2].reshape(-1, 3).astype(np.float32)
        np.testing.assert_array_equal(v, np.array(bucket_numbering(corners), dtype=np.float64))

        # random shared-vertex mesh against numpy.unique
        grid = np.random.default_rng(7).integers(0, 6, (400, 3, 3)).astype(np.float64) / 4
        big = sm.write(self.path("g.stl"), sm.binary_stl(list(grid), normals=[(0, 0, 0)] * 400))
        self.assertOk(run("mesh_to_tintmesh", big, self.path("g.zcp")))
        v, f, _ = sm.read_zcp_file(self.path("g.zcp"))
        np.testing.assert_array_equal(np.unique(v, axis=0), np.unique(grid.reshape(-1, 3), axis=0))
        np.testing.assert_array_equal(v[f], grid)

    def test_errors(self):
        stl = sm.write(self.path("c.stl"), sm.binary_stl(sm.cube_facets()))
        cases = [((stl, 256, 0, 0, self.path("o")), "bad surface color."),
                 ((self.path("none"), 1, 2, 300, self.path("o")), "bad surface color."),
                 ((self.path("none"), self.path("o")), "file not found."),
                 ((sm.write(self.path("h"), b"x"), self.path("o")), "header read error."),
                 ((stl, self.path("no", "o")), "file not stored."),
                 ((stl,), "usage : mesh_to_tintmesh STL {R G B} ZCP")]
        for args, message in cases:
            self.assertFails(run("mesh_to_tintmesh", *args), message)
        cut = sm.write(self.path("cut"), sm.binary_stl(sm.cube_facets())[:-1])
        r = self.assertOk(run("mesh_to_tintmesh", cut, self.path("o")))
        self.assertEqual(r.err, cut + " : truncated STL (warning).\n")
        self.assertEqual(len(sm.read_zcp_file(self.path("o"))[1]), 11)


class PolygonExportTest(SuiteCase):
    def test_both_forms(self):
        facets = sm.cube_facets(2)
        attrs = [0x8000 | (i << 5) for i in range(12)]
        stl = sm.write(self.path("c.stl"), sm.binary_stl(facets, attrs))
        corners = sm.read_binary_file(stl)[2]
        self.assertOk(run("mesh_polygon_export", stl, 1, 2, 3, self.path("c.zcp")))
        v, f, c = sm.read_zcp_file(self.path("c.zcp"))
        self.assertEqual((len(v), len(f)), (36, 12))
        np.testing.assert_array_equal(v, corners.reshape(-1, 3))
        np.testing.assert_array_equal(f, np.arange(36).reshape(12, 3))
        np.testing.assert_array_equal(c[:, 1], [int(i / 31 * 255 + 0.5) for i in range(12)])

        self.assertOk(run("mesh_polygon_export_ply", stl, self.path("c.ply")))
        with open(self.path("c.ply"), "rb") as fh:
            self.assertTrue(fh.read(40).startswith(b"ply\nformat binary_big_endian 1.0\n"))
        m = meshio.read(self.path("c.ply"))
        np.testing.assert_array_equal(m.points, corners.reshape(-1, 3))
        np.testing.assert_array_equal(m.cells_dict["triangle"], np.arange(36).reshape(12, 3))
        np.testing.assert_array_equal(m.point_data["green"],
                                      np.repeat([int(i / 31 * 255 + 0.5) for i in range(12)], 3))
        np.testing.assert_array_equal(m.point_data["red"], [0] * 36)

    def test_refusals(self):
        stl = sm.write(self.path("c.stl"), sm.binary_stl(sm.cube_facets()))
        ascii_path = sm.write(self.path("a.stl"), sm.ascii_stl(sm.cube_facets()))
        short = sm.write(self.path("s.stl"), sm.binary_stl(sm.cube_facets(), count=13))
        huge = sm.write(self.path("h.stl"), sm.binary_stl(sm.cube_facets(), count=715827883))
        out = self.path("o.zcp")
        for name in ("mesh_polygon_export", "mesh_polygon_export_ply"):
            cases = [((ascii_path, out), ascii_path + " : not a binary STL."),
                     ((short, out), short + " : unexpected end of file."),
                     ((huge, out), huge + " : too many facets."),
                     ((self.path("x"), out), self.path("x") + " : file not found."),
                     ((stl, 0, 0, 256, out), "bad surface color."),
                     ((stl, self.path("no", "o")), self.path("no", "o") + " : file not stored.")]
            for args, message in cases:
                self.assertFails(run(name, *args), message)
                self.assertFalse(os.path.exists(out))


def zcp_bytes(vertices, faces, header=None):
    """ZCP bytes (or with another header text) of vertices and (rgb, list length, indices)."""
    data = (header or sm.ZCP_HEADER % (len(vertices), len(faces))).encode()
    for p in vertices:
        data += struct.pack("<3f", *p)
    for rgb, n, idx in faces:
        data += bytes(rgb) + bytes([n]) + struct.pack("<3i", *idx)
    return data


class ListingAndTextTest(SuiteCase):

    def test_listing(self):
        # the first vertex's x begins with the byte 0x20 (a blank)
        x = struct.unpack("<f", b"\x20\x00\x80\x3f")[0]
        data = zcp_bytes([(x, 2, 3), (0, 1, 0), (0, 0, 1)], [((1, 2, 3), 3, (0, 1, 2))])
        out = self.assertOk(run("tintmesh_listing", "-", input=data)).text
        self.assertEqual(out, "3\t1\n%f\t2.000000\t3.000000\n0.000000\t1.000000\t0.000000\n"
                              "0.000000\t0.000000\t1.000000\n0\t1\t2\t1\t2\t3\n" % x)
        loose = ("ply   format\tbinary_little_endian 1.0\r\nelement vertex 3 property float x"
                 "\nproperty float y\nproperty float z\nelement face 1\nproperty uchar red\n"
                 "property uchar green\nproperty uchar blue\n"
                 "property list uchar int vertex_indices\n  end_header\n")
        loose_data = zcp_bytes([(x, 2, 3), (0, 1, 0), (0, 0, 1)], [((1, 2, 3), 3, (0, 1, 2))], loose)
        self.assertEqual(self.assertOk(run("tintmesh_listing", "-", input=loose_data)).text, out)

        bad = [(zcp_bytes([(0, 0, 0)], []), "bad header."),
               (zcp_bytes([(0, 0, 0)] * 3, [((0, 0, 0), 3, (0, 0, 0))])[:-20], "bad vertex."),
               (zcp_bytes([(0, 0, 0)] * 3, [((0, 0, 0), 3, (0, 1, 2)), ((0, 0, 0), 4, (0, 1, 2))]),
                "bad face."),
               (zcp_bytes([(0, 0, 0)] * 3, [((0, 0, 0), 3, (0, 1, 3))]), "bad face."),
               (zcp_bytes([(0, 0, 0)] * 3, [((0, 0, 0), 3, (0, -1, 2))]), "bad face."),
               (b"ply\nformat ascii 1.0\n", "bad header.")]
        for data, message in bad:
            r = run("tintmesh_listing", "-", input=data)
            self.assertEqual((r.status, r.err), (1, message + "\n"))
        r = run("tintmesh_listing", "-", input=bad[2][0])
        self.assertTrue(r.text.endswith("0\t1\t2\t0\t0\t0\n"))  # the faces before are listed

    def test_from_text(self):
        text = "4 5\n0 0 0\n1 0 0\n0 1 0\n0 0 1.5\n0 2 1\n0 1 3 100\n0 3 2 10 20 30\n1 2 3\n1 3 2\n"
        self.assertOk(run("tintmesh_from_text", self.path("t.zcp"), 7, 8, 9, input=text))
        v, f, c = sm.read_zcp_file(self.path("t.zcp"))
        np.testing.assert_array_equal(v, [[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 1.5]])
        self.assertEqual(f.tolist(), [[0, 2, 1], [0, 1, 3], [0, 3, 2], [1, 2, 3], [1, 3, 2]])
        self.assertEqual(c.tolist(), [[7, 8, 9], [100] * 3, [10, 20, 30], [7, 8, 9], [7, 8, 9]])
        listed = self.assertOk(run("tintmesh_listing", self.path("t.zcp"))).text.splitlines()
        self.assertEqual(listed[0], "4\t5")
        out = self.assertOk(run("tintmesh_from_text", "-", input="1 1\n1 2 3\n0 0 0\n")).out
        self.assertEqual(sm.read_zcp(out)[2].tolist(), [[255, 255, 255]])

        head = "3 1\n0 0 0\n1 0 0\n0 1 0\n"
        cases = [(head + "0 1 2 10 20\n", "bad face."), (head + "0 1 3\n", "bad face."),
                 (head + "0 1\n", "bad face."), (head + "0 1 2 x\n", "bad face."),
                 (head + "0 1 2 256\n", "bad face."), (head, "bad face."),
                 ("3 1\n0 0 0\n1 0\n", "bad vertex."), ("3 1\n0 0 0\n", "bad vertex."),
                 (head + "0 1 2 " + "1" * 1100 + "\n", "bad face."),
                 ("0 1\n", "bad number of vertices and/or faces."),
                 ("", "bad number of vertices and/or faces."),
                 ("3\n", "bad number of vertices and/or faces.")]
        for text, message in cases:
            self.assertFails(run("tintmesh_from_text", self.path("b.zcp"), input=text), message)
        self.assertFails(run("tintmesh_from_text", "-", 1, 2, 256, input=head + "0 1 2\n"),
                         "bad face's default R, G and/or B values.")


def qconvex_figures(points):
    """(vertex count, facet count, area, volume) of qconvex on the points, triangulated."""
    text = "3\n%d\n" % len(points) + "".join("%.17g %.17g %.17g\n" % tuple(p) for p in points)
    out = tool("qconvex", "Qt", "FA", "s", input=text)
    err = out.err + out.text
    import re
    v = int(re.search(r"Number of vertices:\s*(\d+)", err).group(1))
    f = int(re.search(r"Number of facets:\s*(\d+)", err).group(1))
    area = float(re.search(r"(?:Total|Approximate) facet area:\s*([-0-9.e+]+)", err).group(1))
    vol = float(re.search(r"(?:Total|Approximate) volume:\s*([-0-9.e+]+)", err).group(1))
    return v, f, area, vol


class HullTest(SuiteCase):
    def hull_of(self, points):
        data = zcp_bytes(points, [((0, 0, 0), 3, (0, 0, 0))])
        src = sm.write(self.path("p.zcp"), data)
        self.assertOk(run("tintmesh_hull", src, self.path("h.zcp")))
        return sm.read_zcp_file(self.path("h.zcp"))

    def test_box_corners_and_random_points(self):
        corners = [(x, y, z) for x in (0, 2) for y in (-1, 1) for z in (3, 3.5)]
        v, f, c = self.hull_of(corners + [(1, 0, 3.25)])
        np.testing.assert_array_equal(v, corners)  # input order, inner point left out
        self.assertEqual(len(f), 12)
        self.assertTrue((c == 255).all())

        pts = np.random.default_rng(2).normal(0, 1, (300, 3)).astype(np.float32)
        v, f, _ = self.hull_of(pts)
        ref = ConvexHull(pts.astype(np.float64))
        np.testing.assert_array_equal(v, pts[np.sort(ref.vertices)])
        tri = v[f]
        k = np.cross(tri[:, 1] - tri[:, 0], tri[:, 2] - tri[:, 0])
        centre = v.mean(axis=0)
        self.assertTrue((np.einsum("ij,ij->i", k, tri[:, 0] - centre) > 0).all())  # outward
        area = np.linalg.norm(k, axis=1).sum() / 2
        volume = np.einsum("ij,ij->i", k, tri[:, 0]).sum() / 6
        self.assertAlmostEqual(area, ref.area, places=4)
        self.assertAlmostEqual(volume, ref.volume, places=4)
        qv, qf, qarea, qvol = qconvex_figures(pts)
        self.assertEqual((len(v), len(f)), (qv, qf))
        self.assertAlmostEqual(area, qarea, places=3)
        self.assertAlmostEqual(volume, qvol, places=3)

    def test_refusals(self):
        flat = [(x, y, 1) for x in range(3) for y in range(3)]
        nan = [(0, 0, 0), (1, 0, 0), (0, 1, 0), (0, 0, float("nan"))]
        cases = [(flat, "too narrow data range."), (nan, "bad vertex coordinate."),
                 ([(0, 0, 0), (1, 0, 0), (0, 1, 1)], "no applicable memory for CH3D.")]
        for points, message in cases:
            data = zcp_bytes(points, [])
            src = sm.write(self.path("p.zcp"), data)
            self.assertFails(run("tintmesh_hull", src, self.path("h.zcp")), message)
        self.assertFails(run("tintmesh_hull", sm.write(self.path("q"), b"ply\n"), self.path("h")),
                         "bad PLY/ZCP header.")
        cut = sm.write(self.path("c"), zcp_bytes([(0, 0, 0)] * 5, [])[:-2])
        self.assertFails(run("tintmesh_hull", cut, self.path("h")), "data read error.")
        self.assertFails(run("tintmesh_hull", self.path("none"), self.path("h")), "file not found.")


if __name__ == "__main__":
    unittest.main()
