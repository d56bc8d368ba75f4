"""The axis-rotation mesh programs: silhouettes of meshes turned with
scipy.spatial.transform.Rotation against an independent model of the older raster over the
fixed cube; one frame size for the whole run; still names and descriptions; the gradient, flat
and colour shading; the cube and axis; GIF tables; script forms; refusals and failures."""

import math
import os
import unittest

import numpy as np
from PIL import Image
from scipy.spatial.transform import Rotation

from suite_test import SuiteCase, run
import suite_gif
import suite_mesh
from mesh_view_models import projected_extent, raster_coverage, uv_sphere

GRADIENT, FLAT = "mesh_orbit_mono_stills", "mesh_orbit_mono_stills_flat"
TINTED = "mesh_orbit_tinted_stills"
ANIM, ANIM_FLAT, TINTED_ANIM = ("mesh_orbit_mono_anim", "mesh_orbit_mono_anim_flat",
                                "mesh_orbit_tinted_anim")
STILLS = [GRADIENT, FLAT, TINTED]
ANIMS = [ANIM, ANIM_FLAT, TINTED_ANIM]
ORIGIN = (2.0, 1.0, 0.5)


def read_tiff(path):
    with Image.open(path) as im:
        return np.array(im), im.tag_v2.get(270)


def axis(a1, a2):
    a1, a2 = math.radians(a1), math.radians(a2)
    return np.array([math.cos(a2) * math.cos(a1), math.cos(a2) * math.sin(a1), math.sin(a2)])


class Fixtures(SuiteCase):
    def setUp(self):
        super().setUp()
        # An object without symmetries: a slab and a ball off its centre.
        self.tris = suite_mesh.box_facets((4, 2, 1)) + uv_sphere(6, 0.8, (3.5, 1.5, 1.4))
        self.tris = [t.astype(np.float32).astype(np.float64) for t in self.tris]
        self.stl = suite_mesh.write(self.path("m.stl"), suite_mesh.binary_stl(self.tris))

    def args(self, name, view=(30, 25), scale=20, gamma=1, bias=0, bg=0, fg=-1,
             sc=(200, 100, 50), origin=ORIGIN):
        out = [*origin, *view, scale, gamma, bias]
        if name in (TINTED, TINTED_ANIM):
            out += [bg, bg, bg, fg, fg, fg, *sc]
        else:
            out += [bg, fg]
        if name in ANIMS:
            out.append(self.path("o.gif"))
        return out

    def still(self, name, line, inputs=None, **kwargs):
        path = self.path("f.tif")
        r = run(name, *(inputs or [self.stl]), *self.args(name, **kwargs),
                input=f"{line} {path}\n")
        self.assertOk(r)
        return read_tiff(path)


class Rotations(Fixtures):
    def test_silhouettes_of_turned_meshes_match_scipy_rotations(self):
        pts = np.concatenate(self.tris)
        R = np.sqrt(((pts - ORIGIN) ** 2).sum(1)).max()
        lon, lat, scale = 30, 25, 20
        w, h = projected_extent((-R,) * 3, (R,) * 3, math.radians(lon), math.radians(lat))
        W, H = math.ceil(w * scale), math.ceil(h * scale)
        for a1, a2, theta in [(0, 90, 0), (0, 90, 30), (10, 35, 200), (-70, -20, 75),
                              (123, 0, -45)]:
            image, description = self.still(FLAT, f"{a1} {a2} {theta}", bias=255)
            self.assertEqual(image.shape, (H, W))
            rot = Rotation.from_rotvec(axis(a1, a2) * math.radians(theta))
            turned = [rot.apply(t - ORIGIN) for t in self.tris]
            mask = raster_coverage(turned, (-R,) * 3, (R,) * 3, W, H, math.radians(lon),
                                   math.radians(lat))
            np.testing.assert_array_equal(image == 255, mask[::-1], err_msg=f"{a1} {a2} {theta}")
            self.assertEqual(description, "2.000000\t1.000000\t0.500000\n"
                             f"{a1:.6f}\t{a2:.6f}\t{theta:.6f}\n30.000000\t25.000000\n")

    def test_one_frame_size_for_every_axis_and_angle(self):
        script = "".join(f"{a1} {a2} 0 37 3 {self.path(f'x{k}_%d.tif')}\n"
                         for k, (a1, a2) in enumerate([(0, 0), (45, 45), (-90, 10)]))
        self.assertOk(run(GRADIENT, self.stl, *self.args(GRADIENT), input=script))
        shapes = {read_tiff(self.path(f"x{k}_{i}.tif"))[0].shape for k in range(3)
                  for i in range(3)}
        self.assertEqual(len(shapes), 1)


class Shading(Fixtures):
    def test_flat_grey_and_colour_levels(self):
        # Seen from above, the slab's top is the only facet direction facing straight up.
        for gamma, bias in [(1, 0), (2, 10), (0.5, 100)]:
            image, _ = self.still(FLAT, "0 90 0", view=(0, 60), gamma=gamma, bias=bias)
            c = math.sin(math.radians(60))
            top = int(c ** (1 / gamma) * (255 - bias) + (bias + 0.5))
            self.assertIn(top, set(np.unique(image)))
            level = bias + (255 - bias) * c ** (1 / gamma)
            rgb, _ = self.still(TINTED, "0 90 0", view=(0, 60), gamma=gamma, bias=bias)
            colours = {tuple(v) for v in rgb.reshape(-1, 3)}
            self.assertIn(tuple(int(s / 255 * level + 0.5) for s in (200, 100, 50)), colours)

    def test_gradient_shading_differs_from_flat_but_covers_the_same_pixels(self):
        gradient, _ = self.still(GRADIENT, "10 35 20", bias=40)
        flat, _ = self.still(FLAT, "10 35 20", bias=40)
        np.testing.assert_array_equal(gradient > 0, flat > 0)
        self.assertGreater(len(np.unique(gradient)), len(np.unique(flat)))
        for name in (ANIM, ANIM_FLAT):
            self.assertOk(run(name, self.stl, *self.args(name, bias=40), input="10 35 20\n"))
            frame = suite_gif.pillow_frames(self.path("o.gif"))[0][0]
            np.testing.assert_array_equal(frame, gradient if name == ANIM else flat)

    def test_stl_colours_and_the_surface_colour(self):
        attributes = [0x8000 | (31 << 10)] * 12 + [0x7FFF] * (len(self.tris) - 12)
        stl = suite_mesh.write(self.path("c.stl"), suite_mesh.binary_stl(self.tris, attributes))
        rgb, _ = self.still(TINTED, "0 0 0", inputs=[stl], bias=255)
        colours = {tuple(v) for v in rgb.reshape(-1, 3)} - {(0, 0, 0)}
        self.assertEqual(colours, {(255, 0, 0), (200, 100, 50)})
        self.assertOk(run(TINTED_ANIM, stl, *self.args(TINTED_ANIM, bias=255), input="0 0 0\n"))
        np.testing.assert_array_equal(suite_gif.pillow_frames(self.path("o.gif"))[0][2], rgb)


class CubeAndAxis(Fixtures):
    def test_foreground_draws_cube_and_axis_behind_the_object(self):
        with_cube, _ = self.still(FLAT, "0 90 0", bias=255, fg=90)
        without, _ = self.still(FLAT, "0 90 0", bias=255, fg=-1)
        drawn = with_cube != without
        self.assertTrue((with_cube[drawn] == 90).all())
        self.assertFalse((without == 90).any())
        # the cube's outline reaches every border of the frame
        self.assertTrue(drawn[0].any() and drawn[-1].any() and drawn[:, 0].any()
                        and drawn[:, -1].any())
        black, _ = self.still(FLAT, "0 90 0", bias=255, fg=0, bg=255)
        self.assertTrue((black == 0).any())

    def test_vertical_axis_seen_from_the_side_is_the_centre_column(self):
        image, _ = self.still(FLAT, "0 90 0", view=(0, 0), bias=255, fg=90, origin=(2, 1, 0.5))
        H, W = image.shape
        rows = np.nonzero(image[:, W // 2] == 90)[0]
        # the axis runs from the bottom face of the cube to its top, hidden by the object
        self.assertEqual((rows.min(), rows.max()), (0, H - 1))
        self.assertGreater(int((image[:, W // 2] == 255).sum()), 0)


class ScriptsAndOutputs(Fixtures):
    def test_still_forms_names_and_descriptions(self):
        p = self.path("s%02d.tif")
        script = (f"0 90 5 {self.path('one.tif')}\n0 90\n0 90 5\n0 90 5 6 7\n"
                  f"0 90 10 5 3 {p} extra words\n0 90 1 1 0 {self.path('none.tif')}\n"
                  f"0 90 1 1 -4 {self.path('none.tif')}\n")
        self.assertOk(run(GRADIENT, self.stl, *self.args(GRADIENT), input=script))
        self.assertEqual(sorted(os.listdir(self.dir)),
                         ["m.stl", "one.tif", "s00.tif", "s01.tif", "s02.tif"])
        for k, theta in enumerate([10, 15, 20]):
            _, description = read_tiff(self.path(f"s{k:02d}.tif"))
            self.assertEqual(description.splitlines()[1], f"0.000000\t90.000000\t{theta:.6f}")
        self.assertFails(run(GRADIENT, self.stl, *self.args(GRADIENT),
                             input=f"0 90 1 1 2 {self.path('%s')}\n"), "bad format.")

    def test_anim_forms_tables_and_empty_scripts(self):
        script = "0 90 5\n0 90\n0 90 5 6\n0 90 0 10 4 extra\n0 90 0 1 0\n"
        for name in ANIMS:
            self.assertOk(run(name, self.stl, *self.args(name), input=script))
            g = suite_gif.read_gif(self.path("o.gif"))
            self.assertEqual(len(g.images), 5, name)
            screen, has_global, images = suite_gif.giftext_summary(self.path("o.gif"))
            self.assertEqual({i[2:4] for i in images}, {screen})
            if name == TINTED_ANIM:
                self.assertFalse(has_global)
                self.assertTrue(all(i[4] for i in images))
            else:
                self.assertEqual(g.table, [(i, i, i) for i in range(256)])
                self.assertFalse(any(i[4] for i in images))
            args = self.args(name)[:-1] + ["-"]
            r = run(name, self.stl, *args, input="")
            self.assertOk(r)
            self.assertEqual(suite_gif.parse_gif(r.out).images, [])


class Refusals(Fixtures):
    def test_usage_texts(self):
        usages = {
            GRADIENT: "usage : mesh_orbit_mono_stills STL_files xO yO zO lon lat scale gamma "
                      "bias bg fg",
            ANIM: "usage : mesh_orbit_mono_anim STL_files xO yO zO lon lat scale gamma bias bg "
                  "fg GIF",
            TINTED: "usage : mesh_orbit_tinted_stills STL_files xO yO zO lon lat \\\n" +
                    " " * 27 + "scale gamma bias bgR bgG bgB fgR fgG fgB scR scG scB",
            TINTED_ANIM: "usage : mesh_orbit_tinted_anim STL_files xO yO zO lon lat \\\n" +
                         " " * 31 + "scale gamma bias \\\n" + " " * 31 +
                         "bgR bgG bgB fgR fgG fgB scR scG scB GIF",
        }
        usages[FLAT] = usages[GRADIENT]
        usages[ANIM_FLAT] = usages[ANIM]
        for name, usage in usages.items():
            self.assertUsage(name, usage, *self.args(name))

    def test_argument_checks_in_order(self):
        cases = [(dict(scale=0), "bad scale."), (dict(scale="nan"), "bad scale."),
                 (dict(scale=1e9), "bad scale."), (dict(gamma=0), "bad gamma."),
                 (dict(bias=255.5), "bad bias."), (dict(bg=-1), "bad background."),
                 (dict(fg=256), "bad foreground."), (dict(gamma=-1, bg=300), "bad gamma.")]
        for name in STILLS + ANIMS:
            for kwargs, message in cases:
                self.assertFails(run(name, self.stl, *self.args(name, **kwargs), input=""),
                                 message)
        for name in (TINTED, TINTED_ANIM):
            for sc in [(256, 0, 0), (0, -0.5, 0)]:
                self.assertFails(run(name, self.stl, *self.args(name, sc=sc), input=""),
                                 "bad surface color.")

    def test_nan_vertices_are_left_out(self):
        nan = np.array([[math.nan, 0, 0], [1, 0, 0], [0, 1, 0]])
        normals = [suite_mesh.unit_normal(t) for t in self.tris]
        with_nan = suite_mesh.write(self.path("n.stl"), suite_mesh.binary_stl(
            self.tris + [nan], normals=normals + [(0, 0, 1)]))
        for name in (GRADIENT, TINTED):
            a, _ = self.still(name, "10 35 20", inputs=[with_nan], fg=9)
            b, _ = self.still(name, "10 35 20", fg=9)
            np.testing.assert_array_equal(a, b)

    def test_input_failures(self):
        empty = self.path("empty.stl")
        open(empty, "w").close()
        missing = self.path("none.stl")
        self.assertFails(run(GRADIENT, missing, *self.args(GRADIENT), input=""),
                         missing + " : file not found.")
        self.assertFails(run(GRADIENT, self.stl, empty, *self.args(GRADIENT), input=""),
                         empty + " : file read error.")
        at_origin = suite_mesh.write(self.path("o.stl"), suite_mesh.binary_stl(
            [np.array([ORIGIN] * 3)], normals=[(0, 0, 1)]))
        self.assertFails(run(GRADIENT, at_origin, *self.args(GRADIENT), input=""), "bad scale.")
        args = self.args(ANIM)[:-1] + [self.path("no/dir/o.gif")]
        self.assertFails(run(ANIM, self.stl, *args, input=""), "GIF file not created.")


if __name__ == "__main__":
    unittest.main()
