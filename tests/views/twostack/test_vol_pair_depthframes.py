"""The depthframes builds of the two-stack cut view: without BEV_ZBF the frames are those of
the solo GIF build of the same cut axis, cut outline and box edges included, with list lines of
8 words; with BEV_ZBF the outline and the box edges leave the frame (which stays grey) for the
Z-buffer's line data, the outline first as five points on the projected cut-plane corners in
the BEV_LC colour, and only for cuts inside the stack; Z-buffer widths per build; the
failures."""

import os
import sys
import unittest

import numpy as np
import tifffile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "stack"))
from suite_test import SuiteCase, run  # noqa: E402
from test_depthframes import parse_line_data, raw_description, view_mapping  # noqa: E402
from test_vol_pair_vista import VolPairVista  # noqa: E402

DOWN, ALONG = "vol_pair_vista_down_depthframes", "vol_pair_vista_along_depthframes"
SOLO = {DOWN: "vol_pair_vista_down_solo", ALONG: "vol_pair_vista_along_solo"}
CUT_AXIS = {DOWN: 1, ALONG: 2}
SHAPE = (5, 6, 7)  # z, y, x


class VolPairDepthFrames(SuiteCase):
    write_stack = VolPairVista.write_stack
    write_colours = VolPairVista.write_colours
    frames = VolPairVista.frames

    def setUp(self):
        super().setUp()
        one = np.zeros(SHAPE, int)
        one[1:4, 1:5, 1:6] = 1
        two = np.zeros(SHAPE, int)
        two[0:5, 2:4, 2:5] = 2
        self.stacks = [self.write_stack("one", one), self.write_stack("two", two)]
        self.colours = [self.write_colours("c1", {1: (120, 120, 120)}),
                        self.write_colours("c2", {2: (60, 60, 60)})]

    def render(self, build, script, env, pattern=None):
        args = (self.stacks[0] + [self.colours[0]] + self.stacks[1] + [self.colours[1]] +
                [pattern or self.path("f%03d.tif")])
        return run(build, *args, input=script, env=env)

    def test_frames_equal_the_solo_gif_build(self):
        env = {"BEV_SIZE": "40", "BEV_LC": "0,200,0", "BEV_FC": "200,0,0", "BEV_RS": "0.5"}
        script = "0 30 20 1 15 3 4\n9 -60 35\n"
        for build in (DOWN, ALONG):
            with self.subTest(build=build):
                result = self.assertOk(self.render(build, script, env))
                gif = self.path("out.gif")
                log = self.assertOk(run(SOLO[build], *(self.stacks[0] + [self.colours[0]] +
                                                       self.stacks[1] + [self.colours[1], gif]),
                                        input=script, env=dict(env, BEV_LOG="-")))
                frames = self.frames(gif)
                lines = result.text.splitlines()
                self.assertEqual(len(lines), 5)
                for k, (line, want) in enumerate(zip(lines, log.text.splitlines())):
                    words = line.split("\t")
                    self.assertEqual(len(words), 8)
                    self.assertEqual(words[0], self.path("f%03d.tif" % k))
                    self.assertEqual(words[1:], want.split("\t"))
                    with tifffile.TiffFile(words[0]) as t:
                        page = t.pages[0]
                        self.assertEqual((page.compression, page.samplesperpixel), (1, 3))
                        self.assertEqual(page.description, "\t".join(words[1:4]))
                        self.assertTrue((page.asarray() == frames[k]).all(), k)

    def test_cut_outline_in_the_line_data(self):
        n = 48
        extent = np.array([7.0, 6.0, 5.0])
        for build, top in ((DOWN, 65535), (ALONG, 255)):
            axis = CUT_AXIS[build]
            for cut, outline in ((0, False), (2, True), (SHAPE[2 - axis], False)):
                with self.subTest(build=build, cut=cut):
                    env = {"BEV_SIZE": str(n), "BEV_ZBF": self.path("z%d.tif"),
                           "BEV_LC": "0,255,0", "BEV_FC": "255,0,0"}
                    result = self.assertOk(self.render(build, "%d 33.3 21.7\n" % cut, env))
                    words = result.text.rstrip("\n").split("\t")
                    self.assertEqual(len(words), 12)
                    zmin, unit = float(words[9]), float(words[11])
                    with tifffile.TiffFile(words[0]) as t:
                        self.assertEqual(t.pages[0].samplesperpixel, 1)  # no LC, no FC
                    with tifffile.TiffFile(words[8]) as t:
                        self.assertEqual(t.pages[0].bitspersample, 16 if top == 65535 else 8)
                    polylines = parse_line_data(raw_description(words[8]))
                    self.assertEqual([len(p) for _, p in polylines],
                                     ([5] if outline else []) + [5, 5, 2, 2, 2, 2])
                    self.assertEqual([h[1:] for h, _ in polylines],
                                     ([["0", "255", "0"]] if outline else []) +
                                     [["255", "0", "0"]] * 6)
                    if not outline:
                        continue
                    L, M, N = extent
                    c = float(cut)
                    corners = (np.array([[0, c, 0], [0, c, N], [L, c, N], [L, c, 0], [0, c, 0]])
                               if axis == 1 else
                               np.array([[0, 0, c], [L, 0, c], [L, M, c], [0, M, c], [0, 0, c]]))
                    want = view_mapping(extent, n, 33.3, 21.7)(corners)
                    want[:, 2] = (want[:, 2] - zmin) / unit
                    self.assertTrue(np.allclose(np.array(polylines[0][1]), want,
                                                atol=2e-6 * top))
        # LC and FC equal to BC: a Z-buffer without ImageDescription.
        env = {"BEV_SIZE": "20", "BEV_ZBF": self.path("z%d.tif"), "BEV_LC": "255",
               "BEV_FC": "255"}
        self.assertOk(self.render(ALONG, "2 30 20\n", env))
        self.assertIsNone(raw_description(self.path("z0.tif")))

    def test_failures(self):
        for build in (DOWN, ALONG):
            usage = "usage : %s D1 NF1 CF1 D2 NF2 CF2 format" % build
            self.assertFails(run(build, *"abcdef"), usage)
        self.assertFails(self.render(ALONG, "1 30 20\n", {}, self.path("f%s.tif")),
                         "bad format.")
        self.assertFails(self.render(DOWN, "1 30 20\n", {"BEV_ZBF": "z%d%d"}),
                         "bad value in BEV_ZBF.")
        # BEV_ZBF is read after BEV_LC.
        self.assertFails(self.render(DOWN, "1 30 20\n", {"BEV_ZBF": "%s", "BEV_LC": "1,2"}),
                         "bad value in BEV_LC.")
        self.assertFails(run(DOWN, "-", "x", "c", "-", "x", "c", "f%d"), "no image.")
        self.assertFails(self.render(ALONG, "1 30 20\n", {}, self.path("no", "f%d.tif")),
                         "%s : file not stored." % self.path("no", "f0.tif"))


if __name__ == "__main__":
    unittest.main()
