"""The stereo image programs on small scenes they write themselves: the turned view against a
fresh analytic render at the turned azimuth, every layout at angle 0 against the frame cut to
the object box, the four-view, mixed and interleaved layouts against their assembly from
single views, line data drawn with its depth test, grey and 16-bit output, and the refusals."""

import os
import unittest

import numpy as np
import tifffile

from stereo_support import (Scene, line_data, list_line, parse_line, read_tiff, union_box,
                            write_frame, write_zbuffer)
from suite_test import SuiteCase, run

PROGRAMS = ["stereo_one_view", "stereo_quad_weave", "stereo_channel_mix",
            "stereo_column_interleave", "stereo_side_by_side"]


def mask(image):
    return (image != 255).any(axis=2)


def labels(image):
    """1 on the (reddish) sphere, 2 on the (bluish) box, 0 on the white background."""
    red, blue = image[..., 0].astype(int), image[..., 2].astype(int)
    return np.where(~mask(image), 0, np.where(red > blue, 1, 2))


class StereoCase(SuiteCase):
    def views(self, program, angle, listing, env=None):
        """Runs the program; returns its outputs in entry order."""
        pattern = self.path(program + "_%03d.tif")
        self.assertOk(run(program, angle, pattern, input=listing, env=env))
        count = listing.count("\n")
        return [read_tiff(pattern % i) for i in range(count)]

    def flat_entry(self, stem, frame, zbuf, lines=None, unit=1.0, box=None, name=("1", "2"),
                   z1=0.0, z2=1000.0):
        """A list line for the given frame and Z-buffer arrays."""
        h, w = zbuf.shape
        frame_path, zbuf_path = self.path(stem + "_f.tif"), self.path(stem + "_z.tif")
        write_frame(frame_path, frame)
        write_zbuffer(zbuf_path, zbuf, lines)
        return list_line(frame_path, zbuf_path, box or (0, 0, w - 1, h - 1), z1, z2, unit, name)


class TurnedViews(StereoCase):
    def test_turned_view_matches_a_render_at_the_turned_azimuth(self):
        scene = Scene(128)
        for azimuth, angle in [(30, 20), (30, -20), (75, 8)]:
            line = scene.write(self.dir, azimuth)
            (ours,) = self.views("stereo_one_view", angle, line)
            x1, y1, x2, y2 = union_box(128, 128, [parse_line(line)], [angle])
            expected = scene.render(azimuth + angle)[0][y1:y2 + 1, x1:x2 + 1]
            self.assertEqual(ours.shape, expected.shape)
            both, either = mask(ours) & mask(expected), mask(ours) | mask(expected)
            self.assertGreater(both.sum() / either.sum(), 0.96, (azimuth, angle))
            agree = ((labels(ours) == labels(expected)) & both).sum() / both.sum()
            self.assertGreater(agree, 0.97, (azimuth, angle))

    def test_angle_zero_gives_the_frame_cut_to_the_object_box(self):
        scene = Scene(64)
        line = scene.write(self.dir, 30)
        x1, y1, x2, y2 = parse_line(line)[:4]
        frame = read_tiff(self.path("f_frame.tif"))
        cut = frame[y1:y2 + 1, x1:x2 + 1]
        for program in PROGRAMS:
            (out,) = self.views(program, 0, line)
            if program == "stereo_side_by_side":
                np.testing.assert_array_equal(out[:, :cut.shape[1]], cut)
                np.testing.assert_array_equal(out[:, cut.shape[1]:], cut)
            else:
                np.testing.assert_array_equal(out, cut, program)

    def test_layouts_are_assembled_from_single_views(self):
        # A second entry whose box and depth range reach past the frame at every angle makes
        # every union box the whole frame, so the single views and the layouts line up.
        scene = Scene(64)
        line = scene.write(self.dir, 40)
        fields = line.split("\t")
        fields[3:7] = ["0", "0", "63", "63"]
        fields[8:10] = ["-1000000", "1000000"]
        line += "\t".join(fields)
        a = 12.0

        def one(angle):
            return self.views("stereo_one_view", angle, line)[0].astype(np.int64)

        v = {f: one(f * a) for f in (1.5, 1.0, 0.5, -0.5, -1.0, -1.5)}
        rows, cols = np.indices((64, 64))
        weave = np.zeros((64, 64, 3), np.int64)
        table = np.array([3, 0, 1, 2, 3])
        for ch in range(3):
            view_of = table[(3 * cols + ch - rows) % 5]
            for k, f in enumerate((1.5, 0.5, -0.5, -1.5)):
                weave[..., ch][view_of == k] = v[f][..., ch][view_of == k]
        np.testing.assert_array_equal(self.views("stereo_quad_weave", a, line)[0], weave)

        ra, ga, ba = (v[1.0][..., i].astype(float) for i in range(3))
        rb, gb, bb = (v[-1.0][..., i].astype(float) for i in range(3))
        mix = np.stack([rb + (gb - ga + bb - ba) / 2, (ga + gb + ba - bb) / 2,
                        (ga - gb + ba + bb) / 2], axis=2)
        mix = np.where(mix < 0, 0, np.where(mix > 255, 255, np.floor(mix + 0.5)))
        np.testing.assert_array_equal(self.views("stereo_channel_mix", a, line)[0], mix)

        inter = v[-1.0].copy()
        even = cols % 2 == 0
        inter[even, 0], inter[even, 2] = v[1.0][even, 0], v[1.0][even, 2]
        inter[~even, 1] = v[1.0][~even, 1]
        np.testing.assert_array_equal(self.views("stereo_column_interleave", a, line)[0], inter)

        pair = self.views("stereo_side_by_side", a, line)[0]
        np.testing.assert_array_equal(pair, np.concatenate([v[-1.0], v[1.0]], axis=1))

    def test_entries_are_written_in_list_order_with_their_descriptions(self):
        listing = ""
        for i, value in enumerate((10, 20, 30)):
            frame = np.full((8, 8, 3), value, np.uint8)
            frame[..., 0] = 200
            path = self.path(f"e{i}_f.tif")
            listing += self.flat_entry(f"e{i}", frame, np.zeros((8, 8), np.uint16))
            write_frame(path, frame, description=f"frame {i}")
        outs = self.views("stereo_one_view", 0, listing)
        for i, (out, value) in enumerate(zip(outs, (10, 20, 30))):
            self.assertEqual(int(out[0, 0, 1]), value)
            with tifffile.TiffFile(self.path("stereo_one_view_%03d.tif" % i)) as tif:
                self.assertEqual(tif.pages[0].description, f"frame {i}")


class LineData(StereoCase):
    def test_polyline_points_turn_with_the_scene(self):
        # A vertical world segment in front of the scene, in the frame's line data: in the
        # turned view it lies where the projection at the turned azimuth puts it.
        size, azimuth, angle = 128, 30.0, 20.0
        scene = Scene(size)
        line = scene.write(self.dir, azimuth)
        fields = line.split()
        zbuf, z1, unit = fields[-4], float(fields[-3]), float(fields[-1])

        def axes(az):
            a = np.radians(az)
            return np.array([-np.sin(a), np.cos(a), 0.0]), np.array([np.cos(a), np.sin(a), 0.0])

        x_axis, d_axis = axes(azimuth)
        ends = [np.array([-20.0, -30.0, z]) + 120 * d_axis for z in (-10.0, 10.0)]
        points = [(x_axis @ p + size / 2, -p[2] + size / 2, (d_axis @ p - z1) / unit)
                  for p in ends]
        write_zbuffer(zbuf, read_tiff(zbuf), line_data([((0, 255, 0), points)]))
        (out,) = self.views("stereo_one_view", angle, line)
        x1, y1, _, _ = union_box(size, size, [parse_line(line)], [angle])
        column = int(axes(azimuth + angle)[0] @ ends[0] + size / 2) - x1
        rows, cols = np.nonzero((out == (0, 255, 0)).all(axis=2))
        self.assertEqual(set(cols.tolist()), {column})
        self.assertEqual(sorted(rows.tolist()), list(range(54 - y1, 75 - y1)))

    def flat(self, lines):
        frame = np.full((16, 16), 100, np.uint8)
        zbuf = np.full((16, 16), 100, np.uint16)
        return self.flat_entry("flat", frame, zbuf, lines)

    def test_polylines_are_drawn_where_not_behind_the_surface(self):
        red, green, blue = (255, 0, 0), (0, 255, 0), (0, 0, 255)
        text = line_data([
            (red, [(2.5, 3.5, 200.0), (12.5, 3.5, 200.0)]),    # in front: drawn
            (green, [(2.5, 6.5, 50.0), (12.5, 6.5, 50.0)]),    # behind: hidden
            (blue, [(2.5, 9.5, 100.0), (12.5, 9.5, 100.0)]),   # on the surface: drawn
            (red, [(16.0, 12.5, 500.0), (16.0, 14.5, 500.0)]), # on the right edge: not drawn
            (green, [(-9.0, 1.0, 500.0), (-1.0, 1.0, 500.0)]), # left of the frame: dropped
            (blue, [(4.5, 0.5, 500.0), (5.5, 15.5, 500.0)]),   # steep: one pixel per row
            (red, [(3.0, 3.0, 900.0)]),                        # one point: nothing
        ])
        (out,) = self.views("stereo_one_view", 0, self.flat(text))
        expected = np.full((16, 16, 3), 100, np.uint8)
        expected[3, 2:13] = red
        expected[9, 2:13] = blue
        for row in range(16):
            x = 4.5 + (row + 0.5 - 0.5) / 15.0
            expected[row, int(x)] = blue
        np.testing.assert_array_equal(out, expected)

    def test_long_lines_and_a_trailing_non_header_end_quietly(self):
        header = "2\t255\t0\t0" + " " * 3000 + "\n"
        text = header + "1.5\t1.5\t200\n" + "5.5\t1.5\t200\n" + "not a header\n1 2 3 4\n"
        (out,) = self.views("stereo_one_view", 0, self.flat(text))
        self.assertEqual(out[1, 1:6].tolist(), [[255, 0, 0]] * 5)

    def test_line_data_ending_inside_a_polyline_is_refused(self):
        for text in ["3\t1\t2\t3\n1 1 1\n2 2 2\n", "2\t1\t2\t3\n1 1 1\n2 2\n",
                     "2\t1\t2\t3\n1 1 1\nnan 2 2\n"]:
            r = run("stereo_one_view", 5, self.path("o%d.tif"), input=self.flat(text))
            self.assertFails(r, "line data in string scan error.")


class Samples(StereoCase):
    def test_grey_16_bit_frames_keep_their_depth_and_scale_the_background(self):
        frame = np.full((32, 32), 1000, np.uint16)
        zbuf = np.tile(np.arange(32, dtype=np.uint16) * 2000, (32, 1))
        line = self.flat_entry("g", frame, zbuf, unit=0.0001)
        for env, background in [(None, 65535), ({"BEV_BC": "128"}, 32896)]:
            for program in ("stereo_one_view", "stereo_side_by_side"):
                (out,) = self.views(program, 60, line, env)
                self.assertEqual(out.dtype, np.uint16)
                self.assertEqual(out.ndim, 2, "a grey view is stored as a grey image")
                self.assertEqual(set(np.unique(out).tolist()), {1000, background})

    def test_mixed_grey_views_give_a_colour_file(self):
        frame = np.tile(np.arange(32, dtype=np.uint8) * 8, (32, 1))
        zbuf = np.tile(np.arange(32, dtype=np.uint16) * 2000, (32, 1))
        (out,) = self.views("stereo_channel_mix", 30, self.flat_entry("m", frame, zbuf, unit=0.01))
        self.assertEqual(out.ndim, 3)


class Refusals(StereoCase):
    def test_arguments_and_settings(self):
        line = Scene(32).write(self.dir, 0)
        for program in PROGRAMS:
            self.assertUsage(program, f"usage : {program} angle format", "5")
            self.assertUsage(program, f"usage : {program} angle format", "5", "a%d", "b")
            negative_ok = program in ("stereo_one_view", "stereo_side_by_side")
            for angle, ok in [("90", False), ("-90", False), ("nan", False), ("89.9", True),
                              ("-10", negative_ok), ("abc", True)]:
                r = run(program, angle, self.path("o%d.tif"), input=line)
                if ok:
                    self.assertOk(r)
                else:
                    self.assertFails(r, "bad angle.")
        for value in ["256", "-1,0,0", "10,20", "", "x"]:
            r = run("stereo_one_view", 5, self.path("o%d.tif"), input=line,
                    env={"BEV_BC": value})
            self.assertFails(r, "bad value in BEV_BC.")
        for pattern in ["plain.tif", "%s.tif", "%d_%d.tif", "%ld.tif", "%n.tif", "%*d.tif",
                        "%99999999999d"]:
            r = run("stereo_one_view", 5, self.path(pattern), input=line)
            self.assertFails(r, "bad format.")
            self.assertFalse(os.path.exists(self.path(pattern.replace("%", ""))))
        self.assertFalse([n for n in os.listdir(self.dir) if n.startswith("plain")])
        self.assertOk(run("stereo_one_view", 5, self.path("%%_%05x.tif"), input=line))
        self.assertTrue(os.path.exists(self.path("%_00000.tif")))

    def test_an_empty_union_box_is_refused(self):
        # A one-column object at the right edge, turned so far that it leaves the frame.
        frame = np.zeros((8, 8), np.uint8)
        zbuf = np.zeros((8, 8), np.uint16)
        line = self.flat_entry("e", frame, zbuf, box=(7, 0, 7, 7), z1=1000.0, z2=1001.0)
        self.assertFails(run("stereo_one_view", -80, self.path("o%d.tif"), input=line),
                         "empty union box.")

    def test_an_unwritable_output(self):
        line = Scene(32).write(self.dir, 0)
        out = self.path("missing", "o%d.tif")
        self.assertFails(run("stereo_one_view", 5, out, input=line),
                         out % 0 + " : file not stored.")


if __name__ == "__main__":
    unittest.main()
