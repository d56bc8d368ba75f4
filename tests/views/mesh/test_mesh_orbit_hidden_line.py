"""The hidden-line wireframe program in its framed and plain builds: 1-bit WhiteIsZero TIFFs;
the outline on the inner border of the silhouette (against the older raster model); shared
edges on the first facet's pixels; a cube's front edges drawn and its back edges not; the two
builds differing only in the cube and the axis; names, descriptions and failures."""

import math
import os
import unittest

import numpy as np
from PIL import Image

from suite_test import SuiteCase, run, tool
import suite_mesh
from mesh_view_models import projected_extent, raster_axes, raster_coverage

FRAMED, PLAIN = "mesh_orbit_hidden_line", "mesh_orbit_hidden_line_plain"


def read_lines(path):
    """The line pixels (samples of 1, shown black) as a boolean array, through Pillow."""
    with Image.open(path) as im:
        return np.array(im.convert("L")) == 0


def frame_geometry(tris, origin, lon, lat, scale):
    pts = np.concatenate(tris)
    R = np.sqrt(((pts - origin) ** 2).sum(1)).max()
    w, h = projected_extent((-R,) * 3, (R,) * 3, math.radians(lon), math.radians(lat))
    return R, math.ceil(w * scale), math.ceil(h * scale)


def to_image(points, R, W, H, lon, lat):
    """Image (row, column) of points relative to the origin under the raster's mapping."""
    X, Y, _ = raster_axes(math.radians(lon), math.radians(lat))
    corners = np.array([[x, y, z] for x in (-R, R) for y in (-R, R) for z in (-R, R)])
    px, py = corners @ X, corners @ Y
    c = np.trunc((points @ X - px.min()) * (W - 1) / np.ptp(px) + 0.5).astype(int)
    r = np.trunc((points @ Y - py.min()) * (H - 1) / np.ptp(py) + 0.5).astype(int)
    return H - 1 - r, c


class Fixtures(SuiteCase):
    def render(self, name, tris, line="0 90 0", origin=(0, 0, 0), view=(0, 0), scale=10):
        stl = suite_mesh.write(self.path("m.stl"), suite_mesh.binary_stl(tris))
        out = self.path("h.tif")
        r = run(name, stl, *origin, *view, scale, input=f"{line} {out}\n")
        self.assertOk(r)
        return out


class Format(Fixtures):
    def test_one_bit_white_is_zero_with_description(self):
        tri = [np.array([[0, -3, -3], [0, 3, -3], [0, 0, 3]], float)]
        path = self.render(FRAMED, tri, line="10 20 30", origin=(0.5, 0, 0), view=(5, 6))
        info = tool("tiffinfo", path).text
        self.assertIn("Bits/Sample: 1", info)
        self.assertIn("min-is-white", info)
        with Image.open(path) as im:
            self.assertEqual(im.mode, "1")
            self.assertEqual(im.tag_v2[270], "0.500000\t0.000000\t0.000000\n"
                             "10.000000\t20.000000\t30.000000\n5.000000\t6.000000\n")


class Lines(Fixtures):
    def test_single_triangle_outline_lies_on_the_inner_border(self):
        tri = [np.array([[0, -3, -2.5], [0, 3.2, -3], [0, 0.5, 3]], float)]
        lines = read_lines(self.render(PLAIN, tri))
        R, W, H = frame_geometry(tri, (0, 0, 0), 0, 0, 10)
        mask = raster_coverage(tri, (-R,) * 3, (R,) * 3, W, H, 0, 0)[::-1]
        padded = np.pad(mask, 1, constant_values=True)
        beside_empty = ~(padded[:-2, 1:-1] & padded[2:, 1:-1] & padded[1:-1, :-2]
                         & padded[1:-1, 2:])
        np.testing.assert_array_equal(lines, mask & beside_empty)
        self.assertTrue(mask[H // 2, W // 2] and not lines[H // 2, W // 2])

    def test_square_diagonal_on_the_first_triangles_pixels(self):
        a, b, c, d = [np.array(p, float) for p in [(0, -3, -3), (0, 3, -3), (0, 3, 3), (0, -3, 3)]]
        first, second = np.array([a, b, c]), np.array([a, c, d])
        R, W, H = frame_geometry([first, second], (0, 0, 0), 0, 0, 10)
        lo, hi = (-R,) * 3, (R,) * 3
        m1 = raster_coverage([first], lo, hi, W, H, 0, 0)[::-1]
        m2 = raster_coverage([second], lo, hi, W, H, 0, 0)[::-1] & ~m1
        lines = read_lines(self.render(PLAIN, [first, second]))
        # inside the square, line pixels are exactly the first triangle's pixels beside the second
        inner = np.zeros_like(m1)
        inner[1:-1, 1:-1] = True
        near_second = np.zeros_like(m1)
        near_second[:-1] |= m2[1:]
        near_second[1:] |= m2[:-1]
        near_second[:, :-1] |= m2[:, 1:]
        near_second[:, 1:] |= m2[:, :-1]
        union = m1 | m2
        interior = union.copy()
        interior[1:] &= union[:-1]
        interior[:-1] &= union[1:]
        interior[:, 1:] &= union[:, :-1]
        interior[:, :-1] &= union[:, 1:]
        np.testing.assert_array_equal(lines & interior, m1 & near_second & interior)
        self.assertGreater(int((m1 & near_second & interior).sum()), 20)

    def test_cube_front_edges_drawn_and_back_edges_hidden(self):
        cube = suite_mesh.cube_facets(2.0, (-1, -1, -1))
        lon, lat = 30, 25
        lines = read_lines(self.render(PLAIN, cube, view=(lon, lat), scale=30))
        R, W, H = frame_geometry(cube, (0, 0, 0), lon, lat, 30)
        _, _, D = raster_axes(math.radians(lon), math.radians(lat))

        def image_points(p, q, count=60):
            rows, cols = to_image(p + np.linspace(0.1, 0.9, count)[:, None] * (q - p),
                                  R, W, H, lon, lat)
            return np.stack([rows, cols], 1)

        # every edge of a front-facing triangle is a visible line (diagonals included)
        visible = [(t[k], t[(k + 1) % 3]) for t in cube
                   if np.cross(t[1] - t[0], t[2] - t[0]) @ D > 0 for k in range(3)]
        visible_pixels = np.concatenate([image_points(p, q, 400) for p, q in visible])
        for p, q in visible:
            for row, col in image_points(p, q, 12):
                self.assertTrue(lines[row - 1: row + 2, col - 1: col + 2].any(), (p, q))
        corners = [np.array([x, y, z], float) for x in (-1, 1) for y in (-1, 1) for z in (-1, 1)]
        hidden = min(corners, key=lambda p: p @ D)
        checked = 0
        for k in range(3):
            q = hidden.copy()
            q[k] = 1
            for row, col in image_points(hidden, q):
                if np.abs(visible_pixels - (row, col)).max(1).min() <= 2:
                    continue
                self.assertFalse(lines[row - 1: row + 2, col - 1: col + 2].any(), (hidden, q))
                checked += 1
        self.assertGreater(checked, 60)

    def test_framed_and_plain_differ_only_in_cube_and_axis(self):
        cube = suite_mesh.cube_facets(2.0, (-1, -1, -1))
        plain = read_lines(self.render(PLAIN, cube, line="20 50 15", view=(30, 25)))
        framed = read_lines(self.render(FRAMED, cube, line="20 50 15", view=(30, 25)))
        self.assertTrue((framed >= plain).all())
        extra = framed & ~plain
        self.assertGreater(int(extra.sum()), 0)
        # the extra pixels lie on the projected cube edges or the axis
        R, W, H = frame_geometry(cube, (0, 0, 0), 30, 25, 10)
        a1, a2 = math.radians(20), math.radians(50)
        d = np.array([math.cos(a2) * math.cos(a1), math.cos(a2) * math.sin(a1), math.sin(a2)])
        f = R / np.abs(d).max()
        segments = [(-f * d, f * d)]
        cs = [np.array([x, y, z]) * R for x in (-1, 1) for y in (-1, 1) for z in (-1, 1)]
        segments += [(p, q) for p in cs for q in cs if np.abs(p - q).sum() == 2 * R and
                     (p < q).sum() == 1 and (p <= q).all()]
        on_lines = np.zeros_like(framed)
        for p, q in segments:
            pts = p + np.linspace(0, 1, 2000)[:, None] * (q - p)
            rows, cols = to_image(pts, R, W, H, 30, 25)
            for dr in (-1, 0, 1):
                for dc in (-1, 0, 1):
                    rr, cc = np.clip(rows + dr, 0, H - 1), np.clip(cols + dc, 0, W - 1)
                    on_lines[rr, cc] = True
        self.assertTrue(on_lines[extra].all())

    def test_mesh_facing_away(self):
        tri = [np.array([[0, -3, -3], [0, 0, 3], [0, 3, -3]], float)]
        self.assertFalse(read_lines(self.render(PLAIN, tri)).any())
        self.assertTrue(read_lines(self.render(FRAMED, tri)).any())


class ScriptAndFailures(Fixtures):
    def test_numbered_frames(self):
        tri = [np.array([[0, -3, -3], [0, 3, -3], [0, 0, 3]], float)]
        stl = suite_mesh.write(self.path("m.stl"), suite_mesh.binary_stl(tri))
        script = f"0 0 0 15 3 {self.path('h%d.tif')}\n0 0 1\n0 0 1 1 0 {self.path('x')}\n"
        self.assertOk(run(FRAMED, stl, 0, 0, 0, 0, 0, 10, input=script))
        self.assertEqual(sorted(os.listdir(self.dir)), ["h0.tif", "h1.tif", "h2.tif", "m.stl"])

    def test_failures(self):
        tri = [np.array([[0, -3, -3], [0, 3, -3], [0, 0, 3]], float)]
        stl = suite_mesh.write(self.path("m.stl"), suite_mesh.binary_stl(tri))
        usage = "usage : mesh_orbit_hidden_line STL_files xO yO zO lon lat scale"
        for name in (FRAMED, PLAIN):
            self.assertUsage(name, usage, 0, 0, 0, 0, 0, 1)
            self.assertFails(run(name, stl, 0, 0, 0, 0, 0, 0, input=""), "bad scale.")
        missing = self.path("none.stl")
        self.assertFails(run(FRAMED, missing, 0, 0, 0, 0, 0, 1, input=""),
                         missing + " : file not found.")
        self.assertFails(run(FRAMED, stl, 0, 0, 0, 0, 0, 1, input=f"0 0 1 {self.path('%s')}\n"),
                         "bad format.")


if __name__ == "__main__":
    unittest.main()
