"""vol_vista_tinted and vol_vista_picked in their four GIF builds each, on small stacks the test
writes: first-hit colours and shaded slopes against the numpy ray caster of the view mapping
(face-on, oblique, mirrored and uneven-unit views); the builds byte-identical for one-colour
input and equal away from ties otherwise; view lines and frame counts; the log; grey and
colour frames; the colour file on the standard input; the selection rules; the failures."""

import os
import sys
import unittest

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from suite_test import SuiteCase, run  # noqa: E402
import suite_gif  # noqa: E402
from test_vol_vista_cutoff import checked_frames, random_object  # noqa: E402
from view_raycast import FLT_MAX, shade, unambiguous, view_axes  # noqa: E402

TINTED = ["vol_vista_tinted_solo", "vol_vista_tinted_spooled", "vol_vista_tinted_threaded",
          "vol_vista_tinted_pipelined"]
PICKED = ["vol_vista_picked_solo", "vol_vista_picked_spooled", "vol_vista_picked_threaded",
          "vol_vista_picked_pipelined"]
PALETTE = {1: (255, 0, 0), 2: (0, 255, 0), 3: (0, 0, 255), 4: (255, 255, 0), 5: (0, 255, 255),
           6: (255, 0, 255)}


def write_stack(directory, names_path, volume, bits=8, sizes=None):
    """Slices of volume[z] as grey TIFFs (8 or 16 bits, by Pillow) and a name file;
    sizes[z] = (w, h) crops slice z."""
    from PIL import Image
    names = []
    for z, plane in enumerate(volume):
        if sizes:
            plane = plane[:sizes[z][1], :sizes[z][0]]
        name = "s%03d.tif" % z
        mode = "L" if bits == 8 else "I;16"
        Image.fromarray(plane.astype(np.uint8 if bits == 8 else np.uint16), mode).save(
            os.path.join(directory, name))
        names.append(name)
    with open(names_path, "w") as f:
        f.write("\n".join(names) + "\n")


class FacetViews(SuiteCase):
    def setUp(self):
        super().setUp()
        self.stack = self.path("stack")
        os.mkdir(self.stack)

    def write_stack(self, volume, bits=8, sizes=None):
        write_stack(self.stack, self.path("names"), volume, bits, sizes)

    def write_colours(self, text):
        """A colour file of its own for each text."""
        path = self.path("colours-%d" % len(os.listdir(self.dir)))
        with open(path, "w") as f:
            f.write(text)
        return path

    def render(self, build, selection, script, env=None, gif=None, input_prefix=""):
        gif = gif or self.path("out.gif")
        return run(build, self.stack, self.path("names"), selection, gif,
                   input=input_prefix + script, env=env or {})

    def frames(self, path):
        return checked_frames(self, path)

    def test_views_match_the_ray_caster(self):
        """Flat colours of the first-hit value (tinted) and the one solid colour (picked), then
        the shaded slopes, for face-on, oblique, negative-unit and uneven-unit views."""
        values = random_object(4)
        self.write_stack(values)
        colours = self.write_colours("".join("%d %d %d %d\n" % ((v,) + c)
                                             for v, c in PALETTE.items()))
        lut = np.zeros((7, 3), np.uint8)
        for v, rgb in PALETTE.items():
            lut[v] = rgb
        n = 48
        views = [(0, 0, (1, 1, 1)), (33.3, 21.7, (1, 1, 1)), (-121.4, -37.9, (1, 1, 1)),
                 (33.3, 21.7, (-1, 1, 1)), (200.5, 55.2, (-1, -2, 1)),
                 (70.1, 10.3, (1.5, 1, 0.75)), (0, 90, (1, 1, 1))]
        for az, el, unit in views:
            env = {"BEV_SIZE": str(n), "BEV_UNIT": "%g,%g,%g" % unit, "BEV_BC": "0",
                   "BEV_FC": "0"}
            expected, depth, clear = unambiguous(values > 0, values, unit, n, az, el)
            self.assertGreater(clear.sum(), n * n * 0.9)
            inner = clear.copy()
            for dy in (-1, 0, 1):
                for dx in (-1, 0, 1):
                    inner &= np.roll(np.roll(clear, dy, 0), dx, 1)
            want = shade(depth, view_axes(az, el)[2], view_axes(az, el), 255.0, 0)
            for tinted, picked in zip(TINTED[::2], PICKED[::2]):
                with self.subTest(view=(az, el, unit), build=tinted):
                    self.assertOk(self.render(tinted, colours, "%r %r\n" % (az, el),
                                              dict(env, BEV_RS="0")))
                    _, [rgb] = self.frames(self.path("out.gif"))
                    self.assertTrue((rgb[clear] == lut[expected][clear]).all(),
                                    np.argwhere((rgb != lut[expected]).any(2) & clear)[:5])
                with self.subTest(view=(az, el, unit), build=picked):
                    self.assertOk(self.render(picked, "1-6", "%r %r\n" % (az, el), env))
                    _, [grey] = self.frames(self.path("out.gif"))
                    diff = np.abs(grey[..., 0].astype(int) - want.astype(int))
                    self.assertGreater((inner & (depth != -FLT_MAX)).sum(), 300)
                    self.assertLessEqual(diff[inner].max(), 1)
                    # The silhouette: drawn pixels beside background come out unlit.
                    drawn = depth != -FLT_MAX
                    edge = drawn & ~np.roll(drawn, 1, 1) & clear & np.roll(clear, 1, 1)
                    self.assertTrue((grey[edge, 0] == 0).all())

    def test_builds_agree(self):
        """One colour: the four builds of each program write the same bytes, for no frame,
        one frame and runs of turning views. Several colours: the 8-bit render-thread builds
        equal the solo build wherever no two faces meet."""
        z, y, x = np.mgrid[0:12, 0:14, 0:16]
        ball = ((x - 8) ** 2 + (y - 7) ** 2 + (z - 6) ** 2) * 10
        self.write_stack(np.clip(255 - ball, 0, 255))
        grey = self.write_colours("100-255 200\n")
        for script in ["", "30 20\n", "30 20\n0 30 10 0 36\n", "0 10 0.9 0.7 200\n"]:
            for builds, selection in ((TINTED, grey), (PICKED, "100-")):
                outputs = []
                for build in builds:
                    gif = self.path(build + ".gif")
                    self.assertOk(self.render(build, selection, script, {"BEV_SIZE": "40"},
                                              gif=gif))
                    with open(gif, "rb") as f:
                        outputs.append(f.read())
                for build, data in zip(builds[1:], outputs[1:]):
                    self.assertEqual(data, outputs[0], (build, script))
        values = random_object(9)
        self.write_stack(values)
        colours = self.write_colours("".join("%d %d %d %d\n" % ((v,) + c)
                                             for v, c in PALETTE.items()))
        for az, el in [(33.3, 21.7), (-121.4, -37.9), (200.5, 55.2)]:
            _, _, clear = unambiguous(values > 0, values, (1, 1, 1), 48, az, el)
            rgbs = []
            for build in TINTED:
                self.assertOk(self.render(build, colours, "%r %r\n" % (az, el),
                                          {"BEV_SIZE": "48"}))
                rgbs.append(self.frames(self.path("out.gif"))[1][0])
            for rgb in rgbs[1:]:
                self.assertTrue((rgb[clear] == rgbs[0][clear]).all())

    def test_view_lines_and_the_log(self):
        volume = np.zeros((4, 6, 6), int)
        volume[1:3, 1:3, 1:3] = 5
        self.write_stack(volume)
        script = ("30 20\n"            # one frame
                  "0 30 10 0 36\n"     # 36 frames, the last at azimuth 350
                  "1 2 3\n1 2 3 4\n"   # three or four numbers: skipped
                  "\n1 2 3 4 0\n"      # count 0
                  "5 6 7 8 2 more words\n")
        result = self.assertOk(self.render(PICKED[1], "5", script,
                                           {"BEV_LOG": "-", "BEV_SIZE": "32"}))
        gif, _ = self.frames(self.path("out.gif"))
        self.assertEqual(len(gif.images), 39)
        log = [l.split("\t") for l in result.text.splitlines()]
        self.assertEqual(len(log), 40)
        self.assertEqual([l[:2] for l in (log[0], log[1], log[36], log[37], log[38])],
                         [["30", "20"], ["0", "30"], ["350", "30"], ["5", "6"], ["12", "14"]])
        boxes = np.array([[int(v) for v in l[2:]] for l in log[:-1]])
        self.assertEqual([int(v) for v in log[-1]], [boxes[:, 0].min(), boxes[:, 1].min(),
                                                     boxes[:, 2].max(), boxes[:, 3].max()])
        # No frame: the GIF is header and trailer, the log file exists and stays empty.
        self.assertOk(self.render(TINTED[0], self.write_colours("5 9\n"), "",
                                  {"BEV_LOG": self.path("log")}))
        self.assertEqual(os.path.getsize(self.path("log")), 0)
        self.assertEqual(len(suite_gif.read_gif(self.path("out.gif")).images), 0)
        # Nothing drawn (one voxel too small to cover a pixel centre, FC equal to BC): the
        # box S-1, S-1, 0, 0 and no union line.
        volume = np.zeros((30, 30, 30), int)
        volume[0, 0, 0] = 5
        self.write_stack(volume)
        self.assertOk(self.render(PICKED[0], "5", "30 20\n",
                                  {"BEV_LOG": self.path("log"), "BEV_FC": "255",
                                   "BEV_SIZE": "3"}))
        with open(self.path("log")) as f:
            self.assertEqual(f.read(), "30\t20\t2\t2\t0\t0\n")

    def test_grey_and_colour_frames_and_standard_streams(self):
        """Grey colours keep frames grey (global table, no local one); one coloured value
        makes colour frames. A colour file on the standard input ends at its blank line and
        the view lines follow; GIF and log share the standard output in call order."""
        volume = np.zeros((3, 5, 5), int)
        volume[1, 1:3, 1:3] = 7
        volume[1, 3, 3] = 8
        self.write_stack(volume)
        env = {"BEV_SIZE": "24", "BEV_RS": "0"}
        self.assertOk(self.render(TINTED[0], self.write_colours("7 128\n8 30\n"), "30 20\n",
                                  env))
        gif, [rgb] = self.frames(self.path("out.gif"))
        self.assertIsNone(gif.images[0].table)
        self.assertEqual({tuple(c) for c in rgb.reshape(-1, 3)},
                         {(255,) * 3, (0,) * 3, (128,) * 3, (30,) * 3})
        for build in TINTED:
            result = self.assertOk(self.render(build, "-", "30 20\n", dict(env, BEV_LOG="-x"),
                                               gif="-", input_prefix="7 10 200 30\n\n"))
            out = result.out
            line, image = out.find(b"30\t20\t"), out.find(b"\x2c\x00\x00\x00\x00")
            self.assertGreater(line, 0)
            self.assertGreater(image, 0)
            self.assertEqual(line < image, build in (TINTED[1], TINTED[3]), build)
            end = out.find(b"\n", line) + 1
            gif = out[:line] + out[end:]
            gif = suite_gif.parse_gif(gif[:gif.rfind(b";") + 1])
            self.assertIsNotNone(gif.images[0].table)
        # Values the colour file leaves out are never drawn: BEV_SC is not read.
        self.assertOk(self.render(TINTED[0], self.write_colours("8 30\n"), "30 20\n",
                                  dict(env, BEV_SC="1,2,3")))
        _, [rgb] = self.frames(self.path("out.gif"))
        self.assertEqual({tuple(c) for c in rgb.reshape(-1, 3)}, {(255,) * 3, (0,) * 3, (30,) * 3})

    def test_range_list_selection(self):
        """A lone hyphen selects every value, 0 included: the outer surface of the whole
        block, without the padding of smaller slices; BEV_SC colours every face."""
        volume = np.zeros((4, 6, 8), int)
        self.write_stack(volume, sizes=[(8, 6), (8, 6), (3, 2), (8, 6)])
        n, az, el = 40, 33.3, 21.7
        self.assertOk(self.render(PICKED[0], "-", "%r %r\n" % (az, el),
                                  {"BEV_SIZE": str(n), "BEV_RS": "0", "BEV_SC": "10,20,30",
                                   "BEV_FC": "255"}))
        gif, [rgb] = self.frames(self.path("out.gif"))
        self.assertIsNotNone(gif.images[0].table)
        solid = np.ones((4, 6, 8), bool)
        solid[2, :, :] = False
        solid[2, :2, :3] = True
        expected, _, clear = unambiguous(solid, solid.astype(int), (1, 1, 1), n, az, el)
        drawn = (rgb == (10, 20, 30)).all(2)
        self.assertTrue((drawn[clear] == (expected[clear] > 0)).all())

    def test_failures(self):
        self.write_stack(np.ones((2, 3, 3)) * 5)
        colours = self.write_colours("5 100\n")
        for build in TINTED + PICKED:
            usage = "usage : %s directory nameFile %s GIF" % (
                build, "colorFile" if "tinted" in build else "rangeList")
            self.assertFails(run(build, "a", "b", "c"), usage)
            self.assertFails(run(build, "a", "b", "c", "d", "e"), usage)
        cases = [
            (TINTED[0], self.write_colours("6 100\n"), {}, "no object."),
            (PICKED[2], "6-9", {}, "no object."),
            (PICKED[0], "70000", {"BEV_UNIT": "x"}, "bad range list."),
            (PICKED[0], "5", {"BEV_SC": "10,20"}, "bad value in BEV_SC."),
            (PICKED[0], "5", {"BEV_SC": "1,2", "BEV_FC": "x"}, "bad value in BEV_FC."),
            (TINTED[2], self.write_colours("300 100\n"), {}, "bad range list."),
            (TINTED[0], self.write_colours("5 100\n"), {"BEV_UNIT": "0"}, "bad value in BEV_UNIT."),
            (TINTED[0], colours, {"BEV_UNIT": "0", "BEV_SIZE": "8"},
             "BEV memory allocation error."),
            (TINTED[1], colours, {"BEV_LOG": ""}, "LOG file not stored."),
        ]
        for build, selection, env, message in cases:
            with self.subTest(build=build, env=env, message=message):
                if os.path.exists(self.path("out.gif")):
                    os.remove(self.path("out.gif"))
                self.assertFails(self.render(build, selection, "30 20\n", env), message)
                self.assertFalse(os.path.exists(self.path("out.gif")))
        self.assertFails(self.render(PICKED[3], "5", "", gif=self.path("no", "out.gif")),
                         "GIF file not stored.")
        # The 8-bit builds refuse 16-bit slices; the 16-bit builds take their values.
        self.write_stack(np.full((2, 3, 3), 300), bits=16)
        colours = self.write_colours("300 100\n")
        for build in TINTED[2:]:
            result = self.render(build, self.write_colours("5 100\n"), "")
            self.assertEqual(result.status, 1)
            self.assertTrue(result.err.endswith("bad bits per sample.\n"), result.err)
        self.assertOk(self.render(TINTED[1], colours, "30 20\n"))
        self.assertOk(self.render(PICKED[1], "300", "30 20\n"))


if __name__ == "__main__":
    unittest.main()
