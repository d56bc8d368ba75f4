"""The depthframes builds of the three stack views: frame TIFFs equal to the GIF builds' frames
and in the uncompressed one-strip form with their descriptions; list lines in their fixed
forms; Z-buffer depths against the numpy ray caster within one level; the line data of the box
edges on the projected box corners and on the edges the frame draws without Z-buffers; frame
numbers, paths and patterns; frames with nothing drawn; the failures."""

import math
import os
import sys
import unittest

import numpy as np
import tifffile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from suite_test import SuiteCase, run, tool  # noqa: E402
import suite_gif  # noqa: E402
from view_raycast import FLT_MAX, LIMIT, unambiguous, view_axes  # noqa: E402
from test_vol_vista_facets import write_stack  # noqa: E402

CUTOFF, TINTED, PICKED = ("vol_vista_cutoff_depthframes", "vol_vista_tinted_depthframes",
                          "vol_vista_picked_depthframes")


def view_mapping(extent, n, az, el):
    """The frame column, row and depth of world points (rows of an array) for the world box
    0..extent."""
    lo, hi = np.minimum(0, extent), np.maximum(0, extent)
    scale = (n - LIMIT) / np.linalg.norm(hi - lo)
    ex, ey, ez = view_axes(az, el)
    g = scale * (lo + hi)
    ox, oy, oz = (n - LIMIT - ex @ g) * 0.5, (n - LIMIT - ey @ g) * 0.5, -(ez @ g) * 0.5
    return lambda p: np.stack([scale * (p @ ex) + ox, scale * (p @ ey) + oy,
                               scale * (p @ ez) + oz], -1)


def raw_description(path):
    """The ImageDescription of a TIFF as stored, without its terminating NUL (tifffile's
    value drops trailing white space); None without one."""
    with tifffile.TiffFile(path) as t:
        tag = t.pages[0].tags.get(270)
        if tag is None:
            return None
        offset, count = tag.valueoffset, tag.count
    with open(path, "rb") as f:
        f.seek(offset)
        data = f.read(count)
    assert data.endswith(b"\0")
    return data[:-1].decode()


def parse_line_data(text):
    """[(header words, [(x, y, z) ...]) ...] of a line data text."""
    lines = text.split("\n")
    assert lines[-1] == ""
    polylines, k = [], 0
    while k < len(lines) - 1:
        header = lines[k].split("\t")
        count = int(header[0])
        points = [tuple(float(v) for v in lines[k + 1 + i].split("\t")) for i in range(count)]
        polylines.append((header, points))
        k += 1 + count
    return polylines


class DepthFrames(SuiteCase):
    def setUp(self):
        super().setUp()
        self.stack = self.path("stack")
        os.mkdir(self.stack)
        volume = np.zeros((6, 7, 8), int)
        volume[1:5, 1:5, 1:4] = 7
        volume[2:4, 3:6, 5:7] = 9
        self.volume = volume
        write_stack(self.stack, self.path("names"), volume)
        self.colours = self.path("colours")
        with open(self.colours, "w") as f:
            f.write("7 200 40 10\n9 30 90 220\n")

    def render(self, build, script, env=None, pattern=None, selection=True):
        args = [self.stack, self.path("names")]
        if selection:
            args.append("7,9" if build == PICKED else self.colours)
        args.append(pattern or self.path("f%03d.tif"))
        return run(build, *args, input=script, env=env or {})

    def check_frame_tiff(self, path, n, description, samples):
        """Uncompressed, one strip, 8 bits, the description; returns the pixels."""
        with tifffile.TiffFile(path) as t:
            page = t.pages[0]
            self.assertEqual(page.compression, 1)
            self.assertEqual(len(page.dataoffsets), 1)
            self.assertEqual((page.imagewidth, page.imagelength), (n, n))
            self.assertEqual(page.bitspersample, 8)
            self.assertEqual(page.samplesperpixel, samples)
            self.assertEqual(page.description, description)
            data = page.asarray()
        self.assertEqual(tool("tiffinfo", path).status, 0)
        return data

    def test_frames_equal_the_gif_builds(self):
        """Without BEV_ZBF every build's frames are its GIF build's frames, box edges
        included; the list line names the frame, the view and the drawn box."""
        env = {"BEV_SIZE": "40", "BEV_BC": "1,2,3", "BEV_RS": "0.5"}
        cases = [(CUTOFF, "vol_vista_cutoff_spooled", "8 30 20\n7 -60 35 1 10 5 2\n",
                  ["8\t30\t20", "7\t-60\t35", "8\t-50\t40"]),
                 (TINTED, "vol_vista_tinted_solo", "30 20\n-60 35 10 5 2\n",
                  ["30\t20", "-60\t35", "-50\t40"]),
                 (PICKED, "vol_vista_picked_solo", "30 20\n-60 35 10 5 2\n",
                  ["30\t20", "-60\t35", "-50\t40"])]
        for build, gif_build, script, descriptions in cases:
            with self.subTest(build=build):
                result = self.assertOk(self.render(build, script, env))
                gif = self.path("out.gif")
                self.assertOk(run(gif_build, self.stack, self.path("names"),
                                  "7,9" if build == PICKED else self.colours, gif,
                                  input=script, env=env))
                frames = [rgb for _, _, rgb in suite_gif.pillow_frames(gif)]
                lines = result.text.splitlines()
                self.assertEqual(len(lines), 3)
                for k, (line, description) in enumerate(zip(lines, descriptions)):
                    path = self.path("f%03d.tif" % k)
                    words = line.split("\t")
                    self.assertEqual(words[0], path)
                    self.assertEqual("\t".join(words[1:-4]), description)
                    data = self.check_frame_tiff(path, 40, description, 3)
                    self.assertTrue((data == frames[k]).all())
                    drawn = np.argwhere((data != (1, 2, 3)).any(2))
                    self.assertEqual([int(v) for v in words[-4:]],
                                     [drawn[:, 1].min(), drawn[:, 0].min(),
                                      drawn[:, 1].max(), drawn[:, 0].max()])

    def test_zbuffers_against_the_ray_caster(self):
        """Z-buffer samples stand for the first-hit depth within one level; the line data
        holds the six box polylines on the projected box corners; the box edges are left out
        of the frame, which stays grey; the printed box and range take in the corners."""
        n = 48
        extent = np.array([8.0, 7.0, 6.0])
        corners = np.array([[x, y, z] for z in (0, 6) for y, x in
                            ((0, 0), (0, 8), (7, 8), (7, 0))], float)
        for build, top in ((PICKED, 65535), (TINTED, 255), (CUTOFF, 255)):
            for az, el in ((33.3, 21.7), (-121.4, -37.9)):
                with self.subTest(build=build, view=(az, el)):
                    script = ("7 %r %r\n" if build == CUTOFF else "%r %r\n") % (az, el)
                    env = {"BEV_SIZE": str(n), "BEV_ZBF": self.path("z%d.tif"),
                           "BEV_FC": "255,0,0", "BEV_SC": "128"}
                    if build == TINTED:
                        with open(self.colours, "w") as f:
                            f.write("7 100\n9 60\n")
                    result = self.assertOk(self.render(build, script, env,
                                                       selection=build != CUTOFF))
                    words = result.text.rstrip("\n").split("\t")
                    self.assertEqual(len(words), 12 if build == CUTOFF else 11)
                    self.assertEqual(words[-4], self.path("z0.tif"))
                    x1, y1, x2, y2 = (int(v) for v in words[-8:-4])
                    zmin, zmax, unit = (float(v) for v in words[-3:])
                    self.assertAlmostEqual(unit, (zmax - zmin) / top, delta=abs(unit) * 1e-5)
                    self.check_frame_tiff(words[0], n, "\t".join(words[1:-8]), 1)
                    with tifffile.TiffFile(self.path("z0.tif")) as t:
                        page = t.pages[0]
                        self.assertEqual((page.compression, len(page.dataoffsets)), (1, 1))
                        self.assertEqual(page.bitspersample, 16 if top == 65535 else 8)
                        z = page.asarray().astype(float)
                    text = raw_description(self.path("z0.tif"))
                    _, depth, clear = unambiguous(self.volume > 0, self.volume, (1, 1, 1), n,
                                                  az, el)
                    drawn = clear & (depth != -FLT_MAX)
                    self.assertGreater(drawn.sum(), 200)
                    self.assertTrue((z[clear & (depth == -FLT_MAX)] == 0).all())
                    self.assertLessEqual(np.abs(zmin + z * unit - depth)[drawn].max(),
                                         unit * 1.001)
                    # The line data: the box polylines on the projected corners.
                    project = view_mapping(extent, n, az, el)
                    p = project(corners)
                    polylines = parse_line_data(text)
                    order = [[0, 1, 2, 3, 0], [4, 5, 6, 7, 4], [0, 4], [1, 5], [2, 6], [3, 7]]
                    self.assertEqual([len(pts) for _, pts in polylines], [5, 5, 2, 2, 2, 2])
                    for (header, pts), idx in zip(polylines, order):
                        self.assertEqual(header[1:], ["255", "0", "0"])
                        want = p[idx].copy()
                        want[:, 2] = (want[:, 2] - zmin) / unit
                        self.assertTrue(np.allclose(np.array(pts), want, atol=2e-6 * top))
                    self.assertAlmostEqual(zmin, p[:, 2].min(), places=5)
                    self.assertAlmostEqual(zmax, p[:, 2].max(), places=5)
                    cols = np.clip(np.trunc(p[:, 0]), 0, n - 1)
                    rows = np.clip(np.trunc(p[:, 1]), 0, n - 1)
                    self.assertEqual([x1, y1, x2, y2], [cols.min(), rows.min(), cols.max(),
                                                        rows.max()])
        # Without Z-buffers the frame draws the edges: its red pixels lie on the segments
        # between the projected corners that the line data lists.
        self.assertOk(self.render(PICKED, "33.3 21.7\n", {"BEV_SIZE": str(n),
                                                          "BEV_FC": "255,0,0"}))
        data = self.check_frame_tiff(self.path("f000.tif"), n, "33.3\t21.7", 3)
        red = np.argwhere((data == (255, 0, 0)).all(2))[:, ::-1] + 0.5
        self.assertGreater(len(red), 4 * n)
        p = view_mapping(extent, n, 33.3, 21.7)(corners)[:, :2]
        near = np.full(len(red), np.inf)
        for a, b in [(0, 1), (1, 2), (2, 3), (3, 0), (4, 5), (5, 6), (6, 7), (7, 4), (0, 4),
                     (1, 5), (2, 6), (3, 7)]:
            d = p[b] - p[a]
            t = np.clip(((red - p[a]) @ d) / (d @ d), 0, 1)
            near = np.minimum(near, np.linalg.norm(red - (p[a] + t[:, None] * d), axis=1))
        self.assertLessEqual(near.max(), 1.0)

    def test_frame_numbers_paths_and_empty_frames(self):
        # Empty input: no file, no output.
        result = self.assertOk(self.render(TINTED, "", {"BEV_ZBF": self.path("z%d.tif")}))
        self.assertEqual((result.out, sorted(os.listdir(self.dir))),
                         (b"", ["colours", "names", "stack"]))
        # Frame numbers run on across view lines.
        result = self.assertOk(self.render(TINTED, "30 20 1 0 3\n5 5 1 1 2\n",
                                           {"BEV_SIZE": "20"}, self.path("g%02X.tif")))
        self.assertEqual([l.split("\t")[0] for l in result.text.splitlines()],
                         [self.path("g%02X.tif" % k) for k in range(5)])
        self.assertEqual([len(l.split("\t")) for l in result.text.splitlines()], [7] * 5)
        # A pattern without a conversion: one path for every frame; a BEV_ZBF equal to it
        # leaves the Z-buffer there.
        same = self.path("same.tif")
        result = self.assertOk(self.render(PICKED, "30 20 1 0 2\n",
                                           {"BEV_SIZE": "20", "BEV_ZBF": same}, same))
        self.assertEqual([l.split("\t")[0] for l in result.text.splitlines()], [same, same])
        with tifffile.TiffFile(same) as t:
            self.assertEqual(t.pages[0].bitspersample, 16)
        # Nothing drawn (a voxel too small to cover a pixel centre), FC equal to BC: Z all 0,
        # no description, the empty range; with FC the box corners make the range.
        tiny = np.zeros((30, 30, 30), int)
        tiny[0, 0, 0] = 7
        write_stack(self.stack, self.path("names"), tiny)
        env = {"BEV_SIZE": "3", "BEV_ZBF": self.path("z%d.tif"), "BEV_FC": "255"}
        result = self.assertOk(self.render(PICKED, "30 20\n", env))
        self.assertEqual(result.text.split("\t")[3:], [
            "2", "2", "0", "0", self.path("z0.tif"), "%f" % FLT_MAX, "%f" % -FLT_MAX,
            "%e\n" % (-2 * FLT_MAX / 65535)])
        with tifffile.TiffFile(self.path("z0.tif")) as t:
            self.assertIsNone(t.pages[0].tags.get(270))
            self.assertEqual(t.pages[0].asarray().max(), 0)
        result = self.assertOk(self.render(PICKED, "30 20\n", dict(env, BEV_FC="0")))
        words = result.text.split("\t")
        self.assertEqual(words[3:7], ["0", "0", "2", "2"])
        with tifffile.TiffFile(self.path("z0.tif")) as t:
            self.assertEqual(len(parse_line_data(raw_description(self.path("z0.tif")))), 6)
            self.assertEqual(t.pages[0].asarray().max(), 0)

    def test_failures(self):
        usages = {CUTOFF: "usage : %s directory nameFile {colorFile} format" % CUTOFF,
                  TINTED: "usage : %s directory nameFile colorFile format" % TINTED,
                  PICKED: "usage : %s directory nameFile rangeList format" % PICKED}
        for build, usage in usages.items():
            self.assertFails(run(build, "a", "b"), usage)
            self.assertFails(run(build, "a", "b", "c", "d", "e"), usage)
        self.assertFails(run(TINTED, "a", "b", "c"), usages[TINTED])
        for pattern in ["f%s.tif", "f%d%d.tif", "f%ld.tif", "f%n", "f%*d", "f%5000d", "f%"]:
            with self.subTest(pattern=pattern):
                self.assertFails(self.render(PICKED, "30 20\n", {}, self.path(pattern)),
                                 "bad format.")
        for zbf in ["z%s", "z%d%i", "%c"]:
            with self.subTest(zbf=zbf):
                self.assertFails(self.render(TINTED, "30 20\n", {"BEV_ZBF": zbf}),
                                 "bad value in BEV_ZBF.")
        # BEV_ZBF is read after the other variables.
        self.assertFails(self.render(CUTOFF, "1 30 20\n", {"BEV_ZBF": "%s", "BEV_SC": "x"}),
                         "bad value in BEV_SC.")
        self.assertEqual(sorted(os.listdir(self.dir)), ["colours", "names", "stack"])
        self.assertFails(self.render(PICKED, "30 20\n", {}, self.path("no", "f%d.tif")),
                         "%s : file not stored." % self.path("no", "f0.tif"))
        result = self.render(CUTOFF, "1 30 20\n", {"BEV_ZBF": self.path("no", "z%d.tif")})
        self.assertFails(result, "%s : file not stored." % self.path("no", "z0.tif"))
        self.assertTrue(result.text.startswith(self.path("f000.tif") + "\t1\t30\t20\t"))
        self.assertTrue(os.path.exists(self.path("f000.tif")))


if __name__ == "__main__":
    unittest.main()
