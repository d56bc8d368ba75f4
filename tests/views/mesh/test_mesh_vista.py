"""The settings-driven mesh renderer in its four builds: silhouettes against the filled
front-facing projected triangles of an independent model of the view mapping; identical frames
across builds and thread counts; lines, forced colours, the box and the GIF tables; view lines
and the log; every refusal and failure."""

import math
import os
import unittest

import numpy as np

from suite_test import SuiteCase, run
import suite_gif
import suite_mesh
from mesh_view_models import frame_coverage, uv_sphere

BUILDS = ["mesh_vista_solo", "mesh_vista_spooled", "mesh_vista_threaded", "mesh_vista_pipelined"]
SOLO, SPOOLED, THREADED, PIPELINED = BUILDS
FLAT = {"BEV_RS": "0", "BEV_SC": "200", "BEV_BC": "0", "BEV_FC": "0"}


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def frames(path):
    return [rgb for _, _, rgb in suite_gif.pillow_frames(path)]


class Fixtures(SuiteCase):
    def setUp(self):
        super().setUp()
        self.sphere = uv_sphere(12, 10.0, (1.0, 2.0, 3.0))
        self.cube = suite_mesh.cube_facets(6.0, (9.0, -3.0, 0.0))
        self.stl = suite_mesh.write(self.path("s.stl"),
                                    suite_mesh.binary_stl(self.sphere + self.cube))

    def render(self, name, *inputs, views="30 20\n", env=None, gif="out.gif"):
        r = run(name, *inputs, self.path(gif), input=views, env=env)
        self.assertOk(r)
        return self.path(gif)


class Silhouettes(Fixtures):
    def test_front_facing_triangles_cover_the_pixels(self):
        tris = self.sphere + self.cube
        pts = np.concatenate(tris)
        lo, hi = pts.min(0), pts.max(0)
        n = 64
        for az, el in [(30, 20), (-120, 55), (0, 90), (200, -35)]:
            gif = self.render(SOLO, self.stl, views=f"{az} {el}\n",
                              env=dict(FLAT, BEV_SIZE=str(n)))
            image = frames(gif)[0][..., 0]
            covered, ambiguous = frame_coverage(tris, lo, hi, n, az, el)
            drawn = image != 0
            differ = (drawn != covered) & ~ambiguous
            self.assertEqual(int(differ.sum()), 0, (az, el, np.argwhere(differ)[:5]))
            self.assertTrue(((image == 200) | ~drawn).all())

    def test_builds_and_thread_counts_give_identical_frames(self):
        views = "0 0 37 11 5\n"
        reference = read_bytes(self.render(SOLO, self.stl, views=views,
                                           env={"BEV_SC": "180,90,30"}))
        for name in BUILDS[1:]:
            for threads in ["1", "2", "4", "8"]:
                gif = self.render(name, self.stl, views=views,
                                  env={"BEV_SC": "180,90,30", "BEV_THREADS": threads})
                self.assertEqual(read_bytes(gif), reference, (name, threads))
                if name == SPOOLED:
                    break

    def test_nan_coordinates_are_skipped(self):
        nan = np.array([[math.nan, 0, 0], [1, 0, 0], [0, 1, 0]])
        with_nan = suite_mesh.write(self.path("n.stl"),
                                    suite_mesh.binary_stl(self.sphere + [nan], normals=[
                                        suite_mesh.unit_normal(t) for t in self.sphere] + [(0, 0, 1)]))
        plain = suite_mesh.write(self.path("p.stl"), suite_mesh.binary_stl(self.sphere))
        for name in [SOLO, THREADED]:
            a = self.render(name, with_nan, gif="a.gif")
            b = self.render(name, plain, gif="b.gif")
            self.assertEqual(read_bytes(a), read_bytes(b))


class LinesColoursAndTables(Fixtures):
    def test_grey_frames_use_the_global_ramp_and_colour_frames_a_local_table(self):
        gif = self.render(SOLO, self.stl, views="30 20\n", env={"BEV_SC": "200,100,50"})
        g = suite_gif.read_gif(gif)
        self.assertEqual(g.table, [(i, i, i) for i in range(256)])
        self.assertIsNotNone(g.images[0].table)
        gif = self.render(SOLO, self.stl, views="30 20\n")
        g = suite_gif.read_gif(gif)
        self.assertIsNone(g.images[0].table)
        self.assertEqual(suite_gif.giftext_summary(gif)[0], (g.width, g.height))

    def test_lines_their_colours_and_forced_colours(self):
        lines = self.path("l.txt")
        with open(lines, "w") as f:
            f.write("2 0 255 0\n-30 0 0\n-30 0 20\n2\n-30 5 0\n-30 5 20\n")
        env = dict(FLAT, BEV_SIZE="80", BEV_LC="255,0,0", BEV_SC="200")
        image = frames(self.render(SOLO, self.stl, "-" + lines, env=env))[0]
        colours = {tuple(c) for c in image.reshape(-1, 3)}
        self.assertIn((0, 255, 0), colours)  # the file's own colour
        self.assertIn((255, 0, 0), colours)  # BEV_LC for the line without one
        env["BEV_LC"] = "-0,0,255"
        image = frames(self.render(SOLO, self.stl, "-" + lines, env=env))[0]
        colours = {tuple(c) for c in image.reshape(-1, 3)}
        self.assertIn((0, 0, 255), colours)
        self.assertNotIn((0, 255, 0), colours)
        self.assertNotIn((255, 0, 0), colours)

    def test_forced_surface_colour_replaces_stl_colours(self):
        coloured = suite_mesh.write(self.path("c.stl"), suite_mesh.binary_stl(
            self.sphere, attributes=[0x8000 | (31 << 10)] * len(self.sphere)))
        env = dict(FLAT, BEV_SIZE="40")
        red = frames(self.render(SOLO, coloured, env=env))[0]
        self.assertEqual({tuple(c) for c in red.reshape(-1, 3)} - {(0, 0, 0)}, {(255, 0, 0)})
        env["BEV_SC"] = "-0,255,0"
        green = frames(self.render(SOLO, coloured, env=env))[0]
        self.assertEqual({tuple(c) for c in green.reshape(-1, 3)} - {(0, 0, 0)}, {(0, 255, 0)})

    def test_only_lines_and_the_box(self):
        lines = self.path("l.txt")
        with open(lines, "w") as f:
            f.write("-3 0\n0 0 0\n10 0 0\n0 10 10\n")
        env = {"BEV_THREADS": "0"}  # not read without facets
        for name in [SOLO, PIPELINED]:
            image = frames(self.render(name, "-" + lines, env=env))[0]
            self.assertTrue((image.min(2) == 0).any())
        env = {"BEV_FC": "255"}  # equal to the background: no box
        image = frames(self.render(SOLO, "-" + lines, env=dict(env, BEV_LC="-255")))[0]
        self.assertTrue((image == 255).all())

    def test_stl_and_lines_from_the_standard_input(self):
        data = suite_mesh.binary_stl(self.sphere) + b"30 20\n-10 5 1\n"
        r = run(SOLO, "-", self.path("o.gif"), input=data)
        self.assertOk(r)
        self.assertEqual(len(suite_gif.read_gif(self.path("o.gif")).images), 1)
        text = "2 0\n0 0 0\n5 5 5\n\n30 20\n"
        r = run(SOLO, "--", "-", input=text)
        self.assertOk(r)
        self.assertEqual(len(suite_gif.parse_gif(r.out).images), 1)


class ViewLinesAndLog(Fixtures):
    def test_view_line_forms_and_the_log(self):
        views = "30 20\n1 2 3\n1 2 3 4\n0 0 10 5 3\n0 0 1 1 0\n5 6 1 1 -2\nbad line\n"
        r = run(SOLO, self.stl, self.path("o.gif"), input=views, env={"BEV_LOG": "-"})
        self.assertOk(r)
        lines = r.text.splitlines()
        self.assertEqual([tuple(l.split("\t")[:2]) for l in lines[:-1]],
                         [("30", "20"), ("0", "0"), ("10", "5"), ("20", "10")])
        boxes = [tuple(int(v) for v in l.split("\t")[2:]) for l in lines[:-1]]
        union = tuple(int(v) for v in lines[-1].split("\t"))
        self.assertEqual(union, (min(b[0] for b in boxes), min(b[1] for b in boxes),
                                 max(b[2] for b in boxes), max(b[3] for b in boxes)))
        self.assertEqual(len(suite_gif.read_gif(self.path("o.gif")).images), 4)

    def test_no_views_writes_a_complete_gif_and_no_union_line(self):
        log = self.path("log.txt")
        r = run(PIPELINED, self.stl, "-", input="", env={"BEV_LOG": log})
        self.assertOk(r)
        g = suite_gif.parse_gif(r.out)
        self.assertEqual(g.images, [])
        self.assertEqual(read_bytes(log), b"")

    def test_scale_and_default_size(self):
        unit = suite_mesh.write(self.path("u.stl"), suite_mesh.binary_stl(
            suite_mesh.box_facets((3, 4, 12))))
        self.assertEqual(suite_gif.read_gif(self.render(SOLO, unit)).width, 13)
        gif = self.render(SOLO, unit, env={"BEV_SCALE": "10"})
        self.assertEqual(suite_gif.read_gif(gif).width, 130)


class Refusals(Fixtures):
    def test_usage(self):
        for name in BUILDS:
            self.assertUsage(name, f"usage : {name} -line|STL ... GIF", self.stl)

    def test_settings_refusals_in_their_order(self):
        cases = [
            ({"BEV_RS": "1.0001"}, "BEV_RS"), ({"BEV_RS": "nan"}, "BEV_RS"),
            ({"BEV_GF": "0"}, "BEV_GF"), ({"BEV_SCALE": "1,2"}, "BEV_SCALE"),
            ({"BEV_LC": "-"}, "BEV_LC"), ({"BEV_SC": "256"}, "BEV_SC"),
            ({"BEV_FC": "1,2"}, "BEV_FC"), ({"BEV_BC": "-1"}, "BEV_BC"),
            ({"BEV_SIZE": "1"}, "BEV_SIZE"), ({"BEV_SIZE": "65536"}, "BEV_SIZE"),
            ({"BEV_GF": "-1", "BEV_BC": "x"}, "BEV_GF"),
        ]
        for env, name in cases:
            self.assertFails(run(SOLO, self.stl, self.path("o.gif"), input="", env=env),
                             f"bad value in {name}.")
        for value in ["0", "257", "-3"]:
            r = run(THREADED, self.stl, self.path("o.gif"), input="",
                    env={"BEV_THREADS": value})
            self.assertFails(r, "bad value in BEV_THREADS.")
        self.assertOk(run(THREADED, self.stl, self.path("o.gif"), input="30 20\n",
                          env={"BEV_THREADS": "256"}))
        self.assertFalse(os.path.exists(self.path("never.gif")))

    def test_model_extents(self):
        small = suite_mesh.write(self.path("small.stl"), suite_mesh.binary_stl(
            suite_mesh.box_facets((0.5, 4, 4))))
        self.assertFails(run(SOLO, small, self.path("o.gif"), input=""),
                         "bad value in BEV_SCALE.")
        self.assertOk(run(SOLO, small, self.path("o.gif"), input="1 2\n",
                          env={"BEV_SIZE": "100"}))
        flat = suite_mesh.write(self.path("flat.stl"), suite_mesh.binary_stl(
            [np.array([[0, 0, 0], [4, 0, 0], [0, 4, 0]], float)]))
        self.assertFails(run(SOLO, flat, self.path("o.gif"), input="", env={"BEV_SIZE": "50"}),
                         "BEV memory allocation error.")
        self.assertFails(run(SOLO, self.stl, self.path("o.gif"), input="",
                             env={"BEV_SCALE": "0"}), "bad value in BEV_SCALE.")
        self.assertFails(run(SOLO, self.stl, self.path("o.gif"), input="",
                             env={"BEV_SCALE": "4000"}), "bad value in BEV_SCALE.")

    def test_input_failures(self):
        empty = self.path("e.txt")
        open(empty, "w").close()
        cases = [
            ([self.path("missing.stl")], "STL file not found."),
            (["-" + self.path("missing.txt")], "line file not found."),
            (["-" + empty], "no object."),
        ]
        for inputs, message in cases:
            self.assertFails(run(SOLO, *inputs, self.path("o.gif"), input=""), message)
        self.assertFails(run(SOLO, self.stl, self.path("no/such/dir/o.gif"), input=""),
                         "GIF file not stored.")
        self.assertFails(run(SOLO, self.stl, self.path("o.gif"), input="",
                             env={"BEV_LOG": self.path("no/log.txt")}), "LOG file not stored.")


if __name__ == "__main__":
    unittest.main()
