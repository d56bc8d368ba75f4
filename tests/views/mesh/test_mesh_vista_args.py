"""The command-line mesh bird's-eye programs: silhouettes against an independent model of the
older raster (front-facing triangles with rounded corners, filled inclusively, centred in the
square frame); the three shading rules; STL colours; polylines; the box; still names and
descriptions; GIF tables; view-line forms; refusals and failures."""

import math
import os
import unittest

import numpy as np
from PIL import Image

from suite_test import SuiteCase, run, tool
import suite_gif
import suite_mesh
from mesh_view_models import projected_extent, raster_coverage, uv_sphere

MONO_STILLS, TINTED_STILLS = "mesh_vista_mono_stills", "mesh_vista_tinted_stills"
MONO_ANIM, TINTED_ANIM = "mesh_vista_mono_anim", "mesh_vista_tinted_anim"
PROGRAMS = [MONO_STILLS, TINTED_STILLS, MONO_ANIM, TINTED_ANIM]


def read_tiff(path):
    with Image.open(path) as im:
        return np.array(im), im.tag_v2.get(270)


def gif_frames(path):
    return [rgb for _, _, rgb in suite_gif.pillow_frames(path)]


def square_facing_x(size=10.0):
    """Two triangles of the plane x = 0 facing +x, spanning y, z in 0..size."""
    a, b, c, d = [np.array(p, float) for p in
                  [(0, 0, 0), (0, size, 0), (0, size, size), (0, 0, size)]]
    return [np.array([a, b, c]), np.array([a, c, d])]


class Fixtures(SuiteCase):
    def setUp(self):
        super().setUp()
        self.sphere = uv_sphere(10, 8.0, (2.0, -1.0, 4.0))
        self.stl = suite_mesh.write(self.path("s.stl"), suite_mesh.binary_stl(self.sphere))
        self.square = suite_mesh.write(self.path("q.stl"),
                                       suite_mesh.binary_stl(square_facing_x()))
        # A background-coloured point behind the square gives the world box depth: a box
        # without depth puts every pixel at the empty depth.
        self.behind = "BEHIND"
        self.fixtures = ["behind_grey.txt", "behind_rgb.txt", "q.stl", "s.stl"]
        for name, colour in [("behind_grey.txt", "0"), ("behind_rgb.txt", "0 0 0")]:
            with open(self.path(name), "w") as f:
                f.write(f"1 {colour}\n-10 5 5\n")

    def args(self, name, scale, gamma=1, bias=0, bg=0, fg=-1, sc=(200, 100, 50)):
        """The trailing arguments of a program, grey values widened for the colour ones."""
        if name in (MONO_STILLS, MONO_ANIM):
            out = [scale, gamma, bias, bg, fg]
        else:
            out = [scale, gamma, bias, bg, bg, bg, fg, fg, fg, *sc]
        if name in (MONO_ANIM, TINTED_ANIM):
            out.append(self.path("o.gif"))
        return out

    def image(self, name, inputs, views, **kwargs):
        """Runs one view and returns the frame as an array (grey: 2-D, colour: 3 channels)."""
        anim = name in (MONO_ANIM, TINTED_ANIM)
        behind = "-" + self.path("behind_grey.txt" if name in (MONO_STILLS, MONO_ANIM)
                                 else "behind_rgb.txt")
        inputs = [behind if i == self.behind else i for i in inputs]
        line = views if anim else views + " " + self.path("v.tif")
        self.assertOk(run(name, *inputs, *self.args(name, **kwargs), input=line + "\n"))
        if anim:
            rgb = gif_frames(self.path("o.gif"))[0]
            return rgb[..., 0] if name == MONO_ANIM else rgb
        return read_tiff(self.path("v.tif"))[0]


class Silhouettes(Fixtures):
    def expected(self, tris, size, scale, az, el):
        pts = np.concatenate(tris)
        lo, hi = pts.min(0), pts.max(0)
        a, e = math.radians(az), math.radians(el)
        w, h = projected_extent(lo, hi, a, e)
        W, H = math.ceil(w * scale), math.ceil(h * scale)
        mask = raster_coverage(tris, lo, hi, W, H, a, e)
        ox, oy = (size - W) // 2, (size + H) // 2 - 1
        frame = np.zeros((size, size), bool)
        ys, xs = np.nonzero(mask)
        rows, cols = oy - ys, ox + xs
        keep = (rows >= 0) & (rows < size) & (cols >= 0) & (cols < size)
        frame[rows[keep], cols[keep]] = True
        return frame

    def test_white_silhouettes_match_the_filled_front_facing_triangles(self):
        pts = np.concatenate(self.sphere)
        diagonal = np.linalg.norm(pts.max(0) - pts.min(0))
        for name, scale_arg in [(MONO_STILLS, 2.5), (MONO_ANIM, "-61"), (TINTED_ANIM, 3)]:
            if isinstance(scale_arg, str):
                size = int(scale_arg[1:])
                scale = size / diagonal
            else:
                scale = scale_arg
                size = math.ceil(diagonal * scale)
            for az, el in [(30, 20), (-100, 65), (180, -40)]:
                image = self.image(name, [self.stl], f"{az} {el}", scale=scale_arg, bias=255,
                                   sc=(255, 255, 255))
                if image.ndim == 3:
                    image = image[..., 0]
                self.assertEqual(image.shape, (size, size))
                expected = self.expected(self.sphere, size, scale, az, el)
                np.testing.assert_array_equal(image == 255, expected, err_msg=f"{name} {az} {el}")


class Shading(Fixtures):
    def test_flat_rules_follow_the_facet_cosine(self):
        for az, gamma, bias in [(0, 1, 0), (60, 1, 0), (60, 2, 0), (75, 1, 40)]:
            c = math.cos(math.radians(az))
            level = bias + (255 - bias) * c ** (1 / gamma)
            grey = self.image(MONO_ANIM, [self.square, self.behind], f"{az} 0", scale=4, gamma=gamma,
                              bias=bias, bg=0)
            values = set(np.unique(grey)) - {0}
            self.assertEqual(values, {int(c ** (1 / gamma) * (255 - bias) + bias + 0.5)})
            rgb = self.image(TINTED_STILLS, [self.square, self.behind], f"{az} 0", scale=4, gamma=gamma,
                             bias=bias, bg=0)
            drawn = rgb.reshape(-1, 3)[rgb.reshape(-1, 3).any(1)]
            self.assertEqual({tuple(v) for v in drawn},
                             {tuple(int(s / 255 * level + 0.5) for s in (200, 100, 50))})

    def test_gradient_rules_shade_the_inside_and_darken_the_outline(self):
        az = 40
        c = math.cos(math.radians(az))
        grey = self.image(MONO_STILLS, [self.square, self.behind], f"{az} 0", scale=4, bias=30, bg=0)
        rgb = self.image(TINTED_ANIM, [self.square, self.behind], f"{az} 0", scale=4, bias=30, bg=0)
        rows, cols = np.nonzero(grey)
        inner = grey[rows.min() + 3: rows.max() - 2, cols.min() + 3: cols.max() - 2]
        level = 30 + 225 * c
        self.assertLessEqual(abs(int(np.median(inner)) - int(0.5 + level)), 2)
        # Beside empty pixels the depth map falls away steeply: the outline comes out dark,
        # near the bias level.
        self.assertLess(int(grey[rows.min(), int(np.median(cols))]), 50)
        inner_rgb = rgb[rows.min() + 3: rows.max() - 2, cols.min() + 3: cols.max() - 2]
        for k, s in enumerate((200, 100, 50)):
            self.assertLessEqual(abs(int(np.median(inner_rgb[..., k])) - int(s / 255 * level + 0.5)), 2)
        flat = self.image(MONO_ANIM, [self.square, self.behind], f"{az} 0", scale=4, bias=30, bg=0)
        self.assertEqual(len(set(np.unique(flat)) - {0}), 1)

    def test_flat_mesh_seen_face_on_is_drawn(self):
        for name in PROGRAMS:
            image = self.image(name, [self.square], "0 0", scale=4, bias=100, bg=0,
                               sc=(255, 255, 255))
            drawn = (image.reshape(image.shape[0], image.shape[1], -1) == 255).all(2)
            self.assertEqual(int(drawn.sum()), 40 * 40, name)
            image = self.image(name, [self.square], "180 0", scale=4, bias=100, bg=0)
            self.assertFalse(image.any(), name)

    def test_stl_colours_need_bit_15(self):
        tris = square_facing_x()
        for attribute, expected in [(0xFFFF, (255, 255, 255)), (0x7FFF, (200, 100, 50)),
                                    (0x8000 | (31 << 5), (0, 255, 0)), (0, (200, 100, 50))]:
            stl = suite_mesh.write(self.path("a.stl"),
                                   suite_mesh.binary_stl(tris, attributes=[attribute] * 2))
            for name in (TINTED_STILLS, TINTED_ANIM):
                rgb = self.image(name, [stl, self.behind], "0 0", scale=3, bias=255)
                drawn = {tuple(v) for v in rgb.reshape(-1, 3)} - {(0, 0, 0)}
                self.assertEqual(drawn, {expected}, (name, hex(attribute)))


class PolylinesAndBox(Fixtures):
    def test_points_segments_and_hiding(self):
        lines = self.path("p.txt")
        with open(lines, "w") as f:
            # a point in front of the square, a segment in front and one behind it
            f.write("1 100\n5 5 5\n2 150\n3 1 1 3 9 1\n2 77\n-3 1 9 -3 9 9\n")
        grey = self.image(MONO_ANIM, [self.square, "-" + lines], "0 0", scale=4, bias=255)
        self.assertEqual(int((grey == 100).sum()), 1)
        self.assertGreater(int((grey == 150).sum()), 10)
        self.assertEqual(int((grey == 77).sum()), 0)
        # seen from behind the square faces away: the far segment shows, the square does not
        grey = self.image(MONO_ANIM, [self.square, "-" + lines], "180 0", scale=4, bias=255)
        self.assertGreater(int((grey == 77).sum()), 10)
        self.assertEqual(int((grey == 255).sum()), 0)

    def test_box_drawn_only_with_a_foreground(self):
        for name in PROGRAMS:
            with_box = self.image(name, [self.stl], "30 20", scale=2, bias=255, fg=90)
            without = self.image(name, [self.stl], "30 20", scale=2, bias=255, fg=-1)
            self.assertTrue((with_box == 90).any(), name)
            self.assertFalse((without == 90).any(), name)


class OutputsAndViewLines(Fixtures):
    def test_still_names_descriptions_and_skipped_lines(self):
        pattern = self.path("v%02d.tif")
        script = (f"1 2 3 {pattern}\n1 2 3 4 5\n10 20 5 0 3 {pattern}\n"
                  f"0 0 1 1 0 {self.path('none.tif')}\n")
        r = run(MONO_STILLS, self.stl, *self.args(MONO_STILLS, scale=2), input=script)
        self.assertOk(r)
        self.assertEqual(sorted(os.listdir(self.dir)),
                         self.fixtures + ["v00.tif", "v01.tif", "v02.tif"])
        for k, az in enumerate([10, 15, 20]):
            image, description = read_tiff(self.path(f"v{k:02d}.tif"))
            self.assertEqual(description, f"{az:.6f}\t20.000000\n")
            self.assertEqual(image.dtype, np.uint8)
        info = tool("tiffinfo", self.path("v00.tif")).text
        self.assertIn("Bits/Sample: 8", info)
        rgb_path = self.path("c.tif")
        r = run(TINTED_STILLS, self.stl, *self.args(TINTED_STILLS, scale=2),
                input=f"5 6 {rgb_path}\n")
        self.assertOk(r)
        self.assertEqual(read_tiff(rgb_path)[0].shape[2], 3)

    def test_bad_patterns_write_nothing(self):
        for pattern in ["%s.tif", "%d%d.tif", "%ld.tif", "%n", "%99999999999d"]:
            r = run(MONO_STILLS, self.stl, *self.args(MONO_STILLS, scale=2),
                    input=f"1 2 {self.path(pattern)}\n")
            self.assertFails(r, "bad format.")
        self.assertEqual(sorted(os.listdir(self.dir)), self.fixtures)
        r = run(MONO_STILLS, self.stl, *self.args(MONO_STILLS, scale=2),
                input=f"1 2 {self.path('plain%%.tif')}\n")
        self.assertOk(r)
        self.assertTrue(os.path.exists(self.path("plain%.tif")))

    def test_gif_tables_forms_and_empty_scripts(self):
        for name in (MONO_ANIM, TINTED_ANIM):
            self.assertOk(run(name, self.stl, *self.args(name, scale=2),
                              input="30 20\n1 2 3\n1 2 3 4\n0 0 10 0 2\n0 0 1 1 -1\n"))
            g = suite_gif.read_gif(self.path("o.gif"))
            self.assertEqual(len(g.images), 3, name)
            self.assertEqual(suite_gif.giftext_summary(self.path("o.gif"))[0], (g.width, g.height))
            if name == MONO_ANIM:
                self.assertEqual(g.table, [(i, i, i) for i in range(256)])
                self.assertTrue(all(i.table is None for i in g.images))
            else:
                self.assertIsNone(g.table)
                self.assertTrue(all(i.table is not None for i in g.images))
            args = self.args(name, scale=2)[:-1] + ["-"]
            r = run(name, self.stl, *args, input="")
            self.assertOk(r)
            self.assertEqual(suite_gif.parse_gif(r.out).images, [])


class Refusals(Fixtures):
    def test_usage_texts(self):
        usages = {
            MONO_STILLS: "usage : mesh_vista_mono_stills STL_files scale gamma bias bg fg",
            TINTED_STILLS: "usage : mesh_vista_tinted_stills STL_files scale gamma bias bgR bgG "
                           "bgB fgR fgG fgB scR scG scB",
            MONO_ANIM: "usage : mesh_vista_mono_anim STL_files scale gamma bias bg fg GIF",
            TINTED_ANIM: "usage : mesh_vista_tinted_anim STL_files scale gamma bias \\\n" +
                         " " * 32 + "bgR bgG bgB fgR fgG fgB scR scG scB GIF",
        }
        for name, usage in usages.items():
            self.assertUsage(name, usage, *self.args(name, scale=1))

    def test_argument_checks_in_order(self):
        cases = [
            (dict(scale="-0"), "bad size."), (dict(scale="-70000"), "bad size."),
            (dict(scale="0"), "bad scale."), (dict(scale="x"), "bad scale."),
            (dict(scale="nan"), "bad scale."), (dict(scale=1e9), "bad scale."),
            (dict(scale=1, gamma=0), "bad gamma."), (dict(scale=1, bias=256), "bad bias."),
            (dict(scale=1, bias=-1), "bad bias."), (dict(scale=1, bg=256), "bad background."),
            (dict(scale=1, fg=256), "bad foreground."),
            (dict(scale=1, gamma=0, bias=-1), "bad gamma."),
        ]
        for name in PROGRAMS:
            for kwargs, message in cases:
                r = run(name, self.stl, *self.args(name, **kwargs), input="1 2\n")
                self.assertFails(r, message)
        for name, sc in [(TINTED_STILLS, (255.5, 0, 0)), (TINTED_ANIM, (0, 256, 0)),
                         (TINTED_STILLS, (0, 0, -1))]:
            self.assertFails(run(name, self.stl, *self.args(name, scale=1, sc=sc), input=""),
                             "bad surface color.")
        self.assertOk(run(TINTED_STILLS, self.stl, *self.args(TINTED_STILLS, scale=1,
                                                             sc=(254.5, 0, 0)), input=""))

    def test_input_failures(self):
        empty = self.path("empty")
        open(empty, "w").close()
        lines = self.path("l.txt")
        with open(lines, "w") as f:
            f.write("2 9\n0 0 0\n1 1 1\n")
        cases = [
            ([self.path("none.stl")], self.path("none.stl") + " : file not found."),
            (["-" + self.path("none")], "-" + self.path("none") + " : file not found."),
            ([empty], empty + " : file read error."),
            (["-" + empty], "-" + empty + " : file read error."),
            (["-" + lines], "no facet"),
        ]
        for inputs, message in cases:
            self.assertFails(run(MONO_ANIM, *inputs, *self.args(MONO_ANIM, scale=1), input=""),
                             message)
        args = self.args(MONO_ANIM, scale=1)[:-1] + [self.path("no/dir/o.gif")]
        self.assertFails(run(MONO_ANIM, self.stl, *args, input=""), "GIF file not created.")

    def test_degenerate_and_nan_models(self):
        point = suite_mesh.write(self.path("pt.stl"), suite_mesh.binary_stl(
            [np.zeros((3, 3))], normals=[(0, 0, 1)]))
        self.assertFails(run(MONO_ANIM, point, *self.args(MONO_ANIM, scale=5), input=""),
                         "bad scale.")
        self.assertFails(run(MONO_ANIM, point, *self.args(MONO_ANIM, scale="-50"), input=""),
                         "bad size.")
        nan = np.array([[math.nan, 0, 0], [1, 0, 0], [0, 1, 0]])
        normals = [suite_mesh.unit_normal(t) for t in self.sphere]
        with_nan = suite_mesh.write(self.path("n.stl"), suite_mesh.binary_stl(
            self.sphere[:5] + [nan] + self.sphere[5:], normals=normals[:5] + [(0, 0, 1)] + normals[5:]))
        outputs = []
        for stl in (with_nan, self.stl):
            self.assertOk(run(MONO_ANIM, stl, *self.args(MONO_ANIM, scale=2, bias=9),
                              input="30 20\n"))
            with open(self.path("o.gif"), "rb") as f:
                outputs.append(f.read())
        # the facet with a NaN coordinate is not drawn and leaves the box alone
        self.assertEqual(outputs[0], outputs[1])


if __name__ == "__main__":
    unittest.main()
