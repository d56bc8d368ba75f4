"""vol_vista_cutoff in its four builds on small stacks the test writes: silhouettes, first-hit
values and shaded depth slopes against an independent numpy ray caster of the view mapping
(face-on, oblique and mirrored views); the four builds byte-identical; long threaded runs; view
lines and frame counts; the log; every settings refusal in its read order; the failures."""

import os
import struct
import unittest

import numpy as np
from PIL import Image

from suite_test import SuiteCase, run
import suite_gif
from view_raycast import FLT_MAX, ray_cast, shade, unambiguous, view_axes

BUILDS = ["vol_vista_cutoff_solo", "vol_vista_cutoff_spooled", "vol_vista_cutoff_threaded",
          "vol_vista_cutoff_pipelined"]
SOLO, SPOOLED, THREADED, PIPELINED = BUILDS

def checked_frames(case, path):
    """The parsed GIF and its RGB frames as Pillow decodes them, after checking the file with
    the strict reader and giftext."""
    gif = suite_gif.read_gif(path)
    _, has_global, images = suite_gif.giftext_summary(path)
    case.assertTrue(has_global)
    case.assertEqual(len(images), len(gif.images))
    return gif, [rgb for _, _, rgb in suite_gif.pillow_frames(path)]


def random_object(seed, shape=(8, 9, 10)):
    """Values 1..6 in about 45 % of the voxels, 0 elsewhere."""
    rng = np.random.default_rng(seed)
    return rng.integers(1, 7, shape) * (rng.random(shape) < 0.45)


class VolVistaCutoff(SuiteCase):
    def setUp(self):
        super().setUp()
        self.stack = self.path("stack")
        os.mkdir(self.stack)

    def write_stack(self, volume, bits=8):
        """Slices of volume[z] as grey TIFFs (8 or 16 bits, by Pillow) and a name file."""
        names = []
        for z, plane in enumerate(volume):
            name = "s%03d.tif" % z
            if bits == 8:
                Image.fromarray(plane.astype(np.uint8), "L").save(os.path.join(self.stack, name))
            else:
                Image.fromarray(plane.astype(np.uint16), "I;16").save(os.path.join(self.stack, name))
            names.append(name)
        with open(self.path("names"), "w") as f:
            f.write("\n".join(names) + "\n")

    def render(self, build, script, env=None, color=None, gif=None, input_prefix=""):
        gif = gif or self.path("out.gif")
        args = [self.stack, self.path("names")] + ([color] if color else []) + [gif]
        return run(build, *args, input=input_prefix + script, env=env or {})

    def frames(self, path):
        return checked_frames(self, path)

    def random_object(self, seed, shape=(8, 9, 10)):
        return random_object(seed, shape)

    def test_views_match_the_ray_caster(self):
        """Silhouettes and first-hit values (flat colours per value), then the shading of the
        depth slopes, for face-on, oblique, negative-unit and uneven-unit views."""
        values = self.random_object(3)
        self.write_stack(values)
        palette = {1: (255, 0, 0), 2: (0, 255, 0), 3: (0, 0, 255), 4: (255, 255, 0),
                   5: (0, 255, 255), 6: (255, 0, 255)}
        with open(self.path("colours"), "w") as f:
            for v, rgb in palette.items():
                f.write("%d %d %d %d\n" % ((v,) + rgb))
        n = 48
        views = [(0, 0, (1, 1, 1)), (33.3, 21.7, (1, 1, 1)), (-121.4, -37.9, (1, 1, 1)),
                 (33.3, 21.7, (-1, 1, 1)), (200.5, 55.2, (-1, -2, 1)), (70.1, 10.3, (1.5, 1, 0.75)),
                 (0, 90, (1, 1, 1))]
        lut = np.zeros((7, 3), np.uint8)
        for v, rgb in palette.items():
            lut[v] = rgb
        for az, el, unit in views:
            env = {"BEV_SIZE": str(n), "BEV_UNIT": "%g,%g,%g" % unit, "BEV_BC": "0",
                   "BEV_FC": "0"}
            expected, depth, clear = unambiguous(values > 0, values, unit, n, az, el)
            self.assertGreater(clear.sum(), n * n * 0.9)
            for build in (SOLO, THREADED):
                with self.subTest(view=(az, el, unit), build=build):
                    self.assertOk(self.render(build, "1 %r %r\n" % (az, el),
                                              dict(env, BEV_RS="0"), self.path("colours")))
                    _, [rgb] = self.frames(self.path("out.gif"))
                    self.assertTrue((rgb[clear] == lut[expected][clear]).all(),
                                    np.argwhere((rgb != lut[expected]).any(2) & clear)[:5])
                    # Shading: one grey solid, light from the viewer.
                    self.assertOk(self.render(build, "1 %r %r\n" % (az, el), env))
                    _, [grey] = self.frames(self.path("out.gif"))
                    want = shade(depth, view_axes(az, el)[2], view_axes(az, el), 255.0, 0)
                    inner = clear.copy()
                    for dy in (-1, 0, 1):
                        for dx in (-1, 0, 1):
                            inner &= np.roll(np.roll(clear, dy, 0), dx, 1)
                    diff = np.abs(grey[..., 0].astype(int) - want.astype(int))
                    self.assertGreater((inner & (depth != -FLT_MAX)).sum(), 300)
                    self.assertLessEqual(diff[inner].max(), 1)

    def test_builds_agree_and_long_runs_lose_no_frame(self):
        """One-colour input: every build writes the same bytes, for no frame, one frame, a
        short script and a run of 400 frames with thresholds, turning views and empty frames."""
        z, y, x = np.mgrid[0:12, 0:14, 0:16]
        ball = ((x - 8) ** 2 + (y - 7) ** 2 + (z - 6) ** 2) * 10
        self.write_stack(np.clip(255 - ball, 0, 255))
        scripts = ["", "100 30 20\n", "100 30 20\n100 0 30 10 10 0 36\n",
                   "0 0 10 1 0.9 0.7 400\n"]
        for script in scripts:
            outputs = []
            for build in BUILDS:
                gif = self.path(build + ".gif")
                self.assertOk(self.render(build, script, {"BEV_SIZE": "40"}, gif=gif))
                with open(gif, "rb") as f:
                    outputs.append(f.read())
            self.assertEqual(len(suite_gif.parse_gif(outputs[0]).images),
                             sum(int(l.split()[-1]) if len(l.split()) == 7 else 1
                                 for l in script.splitlines()))
            for build, data in zip(BUILDS[1:], outputs[1:]):
                self.assertEqual(data, outputs[0], build)

    def test_grey_and_colour_frames_alternate_in_order(self):
        """Frames that switch between grey (global table) and colour (local table) reach the
        GIF in frame order in every build."""
        volume = np.zeros((4, 5, 6), int)
        volume[1:3, 1:3, 1:3] = 7
        volume[1:3, 2:4, 4:6] = 9  # apart from the other block: no faces meet at equal depth
        self.write_stack(volume)
        with open(self.path("colours"), "w") as f:
            f.write("7 10 200 30\n9 128\n")
        script = "".join("%d %d 20\n" % (8 if k % 2 else 0, 10 * k) for k in range(40))
        outputs = []
        for build in BUILDS:
            gif = self.path(build + ".gif")
            self.assertOk(self.render(build, script, {"BEV_SIZE": "30"}, self.path("colours"),
                                      gif=gif))
            with open(gif, "rb") as f:
                outputs.append(f.read())
            tables = [image.table is not None for image in suite_gif.parse_gif(outputs[-1]).images]
            self.assertEqual(tables, [k % 2 == 0 for k in range(40)], build)
        self.assertEqual(len(set(outputs)), 1)

    def test_view_lines_frame_counts_and_default_size(self):
        self.write_stack(np.ones((3, 4, 5)) * 9)
        script = ("100 30 20\n"            # one frame
                  "100 0 30 10 10 0 4\n"   # four frames
                  "1 2 3 4 5\n"            # five fields: skipped
                  "\n"
                  "1 2 3 4 5 6 0\n"        # count 0
                  "7 8 9 1 1 1 2 trailing words\n")
        result = self.assertOk(self.render(SOLO, script, {"BEV_LOG": "-"}))
        gif, _ = self.frames(self.path("out.gif"))
        self.assertEqual(len(gif.images), 7)
        self.assertEqual((gif.width, gif.height), (8, 8))  # ceil(sqrt(25 + 16 + 9))
        log = result.text.splitlines()
        self.assertEqual(len(log), 8)
        self.assertEqual([l.split("\t")[:3] for l in log[:3]],
                         [["100", "30", "20"], ["100", "0", "30"], ["110", "10", "30"]])
        self.assertEqual(log[-2].split("\t")[:3], ["8", "9", "10"])
        # 100 x 100 x 100 voxels: a frame of 174 (the diagonal 173.2... rounded up).
        os.remove(self.path("names"))
        for name in os.listdir(self.stack):
            os.remove(os.path.join(self.stack, name))
        self.write_stack(np.zeros((100, 100, 100)))
        self.assertOk(self.render(SOLO, ""))
        gif = suite_gif.read_gif(self.path("out.gif"))
        self.assertEqual((gif.width, gif.height, len(gif.images)), (174, 174, 0))

    def test_thresholds_and_the_log(self):
        """Thresholds select values at or above t (t >= 0) or below -t; frames without faces
        keep only background and box; the closing line is the union of the drawn boxes."""
        volume = np.zeros((4, 6, 6), int)
        volume[1:3, 1:3, 1:3] = 50
        volume[1:3, 3:5, 3:5] = 200
        self.write_stack(volume)
        env = {"BEV_LOG": self.path("log"), "BEV_SIZE": "32", "BEV_FC": "255"}
        self.assertOk(self.render(SOLO, "300 30 20\n201 30 20\n50 30 20\n-1 30 20\n", env))
        with open(self.path("log")) as f:
            log = [l.split("\t") for l in f.read().splitlines()]
        self.assertEqual(len(log), 5)
        self.assertEqual(log[0][3:], ["31", "31", "0", "0"])  # nothing drawn, no box edges
        self.assertEqual(log[1][3:], log[0][3:])              # 201: above every value
        small = [int(v) for v in log[2][3:]]                  # 50: both blocks
        zeros = [int(v) for v in log[3][3:]]                  # -1: the value-0 voxels only
        self.assertLess(small[0], small[2])
        self.assertLessEqual(zeros[0], small[0])
        self.assertEqual([int(v) for v in log[4]],
                         [min(small[0], zeros[0]), min(small[1], zeros[1]),
                          max(small[2], zeros[2]), max(small[3], zeros[3])])
        # Nothing drawn in any frame: no closing line.
        self.assertOk(self.render(SOLO, "300 30 20\n", env))
        with open(self.path("log")) as f:
            self.assertEqual(len(f.read().splitlines()), 1)
        # The 8-bit build: a threshold above 255 makes nothing solid; the box edges remain.
        result = self.assertOk(self.render(SPOOLED, "256 30 20\n",
                                           {"BEV_LOG": "-", "BEV_SIZE": "32"}))
        self.assertNotEqual(result.text.split("\t")[3:], ["31", "31", "0", "0\n"])

    def test_shared_standard_output(self):
        """Log and GIF on the standard output: the image comes before its log line in the
        builds that write images themselves, after it in the builds with a writer thread."""
        self.write_stack(np.ones((2, 3, 3)) * 5)
        for build in BUILDS:
            result = self.assertOk(self.render(build, "1 30 20\n", {"BEV_LOG": "-x"}, gif="-"))
            out = result.out
            line = out.find(b"1\t30\t20\t")
            image = out.find(b"\x2c\x00\x00\x00\x00")
            self.assertGreater(line, 0)
            self.assertGreater(image, 0)
            if build in (SPOOLED, PIPELINED):
                self.assertLess(line, image, build)
            else:
                self.assertLess(image, line, build)
            end = out.find(b"\n", line) + 1
            gif = out[:line] + out[end:]
            union = gif.rfind(b";") + 1
            suite_gif.parse_gif(gif[:union])

    def test_colour_file_on_standard_input_and_solid_colour(self):
        volume = np.zeros((3, 4, 4), int)
        volume[1, 1:3, 1:3] = 7
        volume[1, 1, 1] = 8
        self.write_stack(volume)
        env = {"BEV_SIZE": "24", "BEV_RS": "0"}
        result = self.render(THREADED, "0 30 20\n", env, "-", input_prefix="7 10 200 30\n\n")
        self.assertOk(result)
        gif, [rgb] = self.frames(self.path("out.gif"))
        colours = {tuple(c) for c in rgb.reshape(-1, 3)}
        self.assertIn((10, 200, 30), colours)
        self.assertIsNotNone(gif.images[0].table)  # a colour frame has its own table
        self.assertEqual(colours - {(10, 200, 30), (255, 255, 255), (0, 0, 0)}, set())
        # BEV_SC lists every other value (value 0 too: the whole stack becomes a block).
        self.assertOk(self.render(SOLO, "0 30 20\n", dict(env, BEV_SC="90,0,0", BEV_FC="255"),
                                  "-", input_prefix="7 10 200 30\n\n"))
        _, [rgb] = self.frames(self.path("out.gif"))
        colours = {tuple(c) for c in rgb.reshape(-1, 3)}
        self.assertIn((90, 0, 0), colours)
        # Without a colour file, BEV_SC colours every face; grey frames use the global table.
        self.assertOk(self.render(SOLO, "8 30 20\n", dict(env, BEV_SC="128")))
        gif, [rgb] = self.frames(self.path("out.gif"))
        self.assertIsNone(gif.images[0].table)
        self.assertEqual({tuple(c) for c in rgb.reshape(-1, 3)}, {(255,) * 3, (128,) * 3, (0,) * 3})

    def test_settings_refusals_in_read_order(self):
        self.write_stack(np.ones((2, 3, 3)))
        cases = [
            ({"BEV_UNIT": "1,2"}, "BEV_UNIT"), ({"BEV_UNIT": ""}, "BEV_UNIT"),
            ({"BEV_UNIT": "nan"}, "BEV_UNIT"), ({"BEV_UNIT": "1,inf,1"}, "BEV_UNIT"),
            ({"BEV_UNIT": "0.4"}, "BEV_UNIT"),  # default size: an extent below 1
            ({"BEV_SIZE": "1"}, "BEV_SIZE"), ({"BEV_SIZE": ""}, "BEV_SIZE"),
            ({"BEV_SIZE": "65536"}, "BEV_SIZE"), ({"BEV_SIZE": "1", "BEV_UNIT": "x"}, "BEV_UNIT"),
            ({"BEV_GF": "0"}, "BEV_GF"), ({"BEV_GF": "-1"}, "BEV_GF"), ({"BEV_GF": "inf"}, "BEV_GF"),
            ({"BEV_GF": "0", "BEV_SIZE": "0"}, "BEV_SIZE"),
            ({"BEV_RS": "1.0001"}, "BEV_RS"), ({"BEV_RS": "nan"}, "BEV_RS"),
            ({"BEV_RS": "-0.1", "BEV_GF": "0"}, "BEV_GF"),
            ({"BEV_BC": "256"}, "BEV_BC"), ({"BEV_BC": "-1,0,0"}, "BEV_BC"),
            ({"BEV_BC": "10,20"}, "BEV_BC"), ({"BEV_BC": ""}, "BEV_BC"),
            ({"BEV_FC": "1,2", "BEV_BC": "3,4"}, "BEV_BC"), ({"BEV_FC": "x"}, "BEV_FC"),
            ({"BEV_SC": "300", "BEV_FC": "0"}, "BEV_SC"),
        ]
        for env, name in cases:
            with self.subTest(env=env):
                result = self.render(SOLO, "1 30 20\n", env)
                self.assertFails(result, "bad value in %s." % name)
                self.assertFalse(os.path.exists(self.path("out.gif")))
        accepted = [{"BEV_UNIT": "2"}, {"BEV_UNIT": "0.5,1,1", "BEV_SIZE": "9"},
                    {"BEV_SIZE": "12abc"}, {"BEV_RS": "0"}, {"BEV_RS": "1"}, {"BEV_RS": ""},
                    {"BEV_BC": "128", "BEV_FC": "128"}, {"BEV_UNIT": "0.5", "BEV_SIZE": "2"}]
        for env in accepted:
            with self.subTest(env=env):
                self.assertOk(self.render(SOLO, "1 30 20\n", env))
        gif = suite_gif.read_gif(self.path("out.gif"))
        self.assertEqual(gif.width, 2)

    def test_failures(self):
        self.write_stack(np.zeros((2, 3, 3)))
        for build in BUILDS:
            usage = "usage : %s directory nameFile {colorFile} GIF" % build
            self.assertFails(run(build, "a", "b"), usage)
            self.assertFails(run(build, "a", "b", "c", "d", "e"), usage)
        with open(self.path("colours"), "w") as f:
            f.write("5 100\n")
        self.assertFails(self.render(SOLO, "", color=self.path("colours")), "no object.")
        self.assertFails(self.render(SOLO, "", {"BEV_LOG": ""}), "LOG file not stored.")
        self.assertFails(self.render(SOLO, "", {"BEV_LOG": self.path("no", "log")}),
                         "LOG file not stored.")
        self.assertFails(self.render(SOLO, "", gif=self.path("no", "out.gif")),
                         "GIF file not stored.")
        self.assertFails(self.render(SOLO, "", {"BEV_UNIT": "0", "BEV_SIZE": "8"}),
                         "BEV memory allocation error.")
        # The 8-bit build refuses 16-bit slices.
        self.write_stack(np.full((2, 3, 3), 300), bits=16)
        result = self.render(SPOOLED, "")
        self.assertEqual(result.status, 1)
        self.assertTrue(result.err.endswith("bad bits per sample.\n"), result.err)
        self.assertOk(self.render(PIPELINED, "299 30 20\n"))


if __name__ == "__main__":
    unittest.main()
