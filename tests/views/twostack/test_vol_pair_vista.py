"""vol_pair_vista in its twelve builds on small stacks the test writes: frames against an
independent numpy ray caster over the volume joined at the cut (the stack and colour file
chosen per voxel), for cuts below, inside and above the stacks, face-on views along the cut axis
from both sides, oblique and mirrored views, and a left-out stack whose colour file lists 0;
the same stack given twice gives the one-stack view's GIF byte for byte; the builds of one cut
axis byte-identical; the cut rectangle and the log; view lines; the failures."""

import os
import unittest

import numpy as np
from PIL import Image

from suite_test import SuiteCase, run
import suite_gif
from view_raycast import unambiguous

AXES = {"across": 0, "down": 1, "along": 2}  # cut axis of each program: x, y, z
MODES = ["solo", "spooled", "threaded", "pipelined"]
PALETTES = [{1: (255, 0, 0), 2: (0, 255, 0), 3: (0, 0, 255)},
            {1: (255, 255, 0), 2: (0, 255, 255), 3: (255, 0, 255)}]


def program(axis, mode):
    return "vol_pair_vista_%s_%s" % (axis, mode)


def packed(rgb):
    return (rgb[..., 0].astype(np.int64) << 16) | (rgb[..., 1].astype(np.int64) << 8) | rgb[..., 2]


class VolPairVista(SuiteCase):
    def write_stack(self, name, volume, bits=8):
        """Slices of volume[z] as grey TIFFs (by Pillow) in directory `name`, and its name file."""
        directory = self.path(name)
        os.makedirs(directory, exist_ok=True)
        names = []
        for z, plane in enumerate(volume):
            names.append("s%03d.tif" % z)
            if bits == 8:
                image = Image.fromarray(plane.astype(np.uint8), "L")
            else:
                image = Image.fromarray(plane.astype(np.uint16), "I;16")
            image.save(os.path.join(directory, names[-1]))
        with open(self.path(name + ".names"), "w") as f:
            f.write("\n".join(names) + "\n")
        return [directory, self.path(name + ".names")]

    def write_colours(self, name, palette):
        with open(self.path(name), "w") as f:
            for v, rgb in palette.items():
                f.write("%d %d %d %d\n" % ((v,) + rgb))
        return self.path(name)

    def render(self, build, stack1, colours1, stack2, colours2, script, env=None, gif=None):
        gif = gif or self.path("out.gif")
        return run(build, *(stack1 + [colours1] + stack2 + [colours2] + [gif]), input=script,
                   env=env or {})

    def frames(self, path):
        """RGB frames, after giftext has read the file to its end: a single frame as Pillow
        decodes it; the frames of an animation from the strict reader's indices and tables
        (Pillow renders a colour frame that follows a grey one without its local table)."""
        _, has_global, images = suite_gif.giftext_summary(path)
        self.assertTrue(has_global)
        gif = suite_gif.read_gif(path)
        self.assertEqual(len(gif.images), len(images))
        if len(images) == 1:
            return [suite_gif.pillow_frames(path)[0][2]]
        frames = []
        for image in gif.images:
            table = np.array(image.table or gif.table, np.uint8)
            indices = np.frombuffer(image.indices, np.uint8)
            frames.append(table[indices].reshape(image.height, image.width, 3))
        return frames

    def test_frames_match_the_ray_caster_over_the_joined_volume(self):
        """Flat colours (BEV_RS=0) of the first voxel hit in the volume joined at the cut, for
        every cut axis: face-on along the cut axis from both sides (faces on the cut plane
        where the near voxel is empty and the far one solid), oblique and mirrored views."""
        rng = np.random.default_rng(7)
        shape = (7, 8, 9)  # z, y, x
        values = [rng.integers(1, 4, shape) * (rng.random(shape) < p) for p in (0.5, 0.4)]
        stacks = [self.write_stack("one", values[0]), self.write_stack("two", values[1])]
        colours = [self.write_colours("c1", PALETTES[0]), self.write_colours("c2", PALETTES[1])]
        luts = []
        for palette in PALETTES:
            lut = np.zeros(4, np.int64)
            for v, rgb in palette.items():
                lut[v] = packed(np.array(rgb))
            luts.append(lut)
        n = 48
        # Exactly face-on along the cut axis: pixel centres lie on the diagonals of the faces'
        # triangles, which must leave no pixel to neither triangle (a crack showing a deeper
        # face).
        face_on = {0: [(0, 0), (180, 0)], 1: [(90, 0), (-90, 0)],
                   2: [(0, 90), (0, -90)]}
        zyx = np.indices(shape)
        for name, axis in AXES.items():
            extent = shape[2 - axis]
            coordinate = zyx[2 - axis]
            views = [(az, el, (1, 1, 1)) for az, el in face_on[axis]] + [
                (33.3, 21.7, (1, 1, 1)), (-121.4, -37.9, (1, -1, 1)), (200.5, 55.2, (1.5, 1, -0.75))]
            for cut in (-2, 0, 3, extent - 1, extent + 5):
                below = coordinate < cut
                joined = np.where(below, values[0], values[1])
                colour = np.where(below, luts[0][values[0]], luts[1][values[1]])
                for az, el, unit in views:
                    env = {"BEV_SIZE": str(n), "BEV_UNIT": "%g,%g,%g" % unit, "BEV_BC": "0",
                           "BEV_FC": "0", "BEV_RS": "0"}
                    expected, _, clear = unambiguous(joined > 0, colour, unit, n, az, el)
                    self.assertGreater(clear.sum(), n * n * 0.85)
                    for mode in ("solo", "pipelined"):
                        with self.subTest(axis=name, cut=cut, view=(az, el, unit), mode=mode):
                            self.assertOk(self.render(program(name, mode), stacks[0], colours[0],
                                                      stacks[1], colours[1],
                                                      "%d %r %r\n" % (cut, az, el), env))
                            [rgb] = self.frames(self.path("out.gif"))
                            got = packed(rgb)
                            wrong = (got != expected) & clear
                            self.assertFalse(wrong.any(), np.argwhere(wrong)[:5])

    def test_left_out_stack_is_zeros(self):
        """A left-out stack whose colour file lists 0 is a block in the colour of 0 on its
        side of the cut (the box is then the whole volume); one that does not is empty."""
        rng = np.random.default_rng(11)
        shape = (6, 7, 8)
        values = rng.integers(1, 4, shape) * (rng.random(shape) < 0.4)
        values[2, 3, 4] = 1  # some voxel in both halves
        stack = self.write_stack("one", values)
        listed = self.write_colours("c1", PALETTES[0])
        zero = self.write_colours("c0", {0: (90, 40, 200)})
        lut = np.zeros(4, np.int64)
        for v, rgb in PALETTES[0].items():
            lut[v] = packed(np.array(rgb))
        n, az, el, cut = 40, 30.0, 20.0, 4
        z = np.indices(shape)[0]
        env = {"BEV_SIZE": str(n), "BEV_BC": "0", "BEV_FC": "0", "BEV_RS": "0"}
        cases = [  # (stack 1, colours 1, stack 2, colours 2, solid, colour)
            (stack, listed, ["-", "x"], zero, np.where(z < cut, values > 0, True),
             np.where(z < cut, lut[values], packed(np.array([90, 40, 200])))),
            (["-x", "x"], zero, stack, listed, np.where(z < cut, True, values > 0),
             np.where(z < cut, packed(np.array([90, 40, 200])), lut[values])),
            (["-", "x"], listed, stack, listed, (z >= cut) & (values > 0), lut[values]),
        ]
        for s1, c1, s2, c2, solid, colour in cases:
            with self.subTest(left_out=(s1[0], s2[0])):
                expected, _, clear = unambiguous(solid, colour, (1, 1, 1), n, az, el)
                self.assertOk(self.render("vol_pair_vista_along_spooled", s1, c1, s2, c2,
                                          "%d %r %r\n" % (cut, az, el), env))
                [rgb] = self.frames(self.path("out.gif"))
                wrong = (packed(rgb) != expected) & clear
                self.assertFalse(wrong.any(), np.argwhere(wrong)[:5])

    def test_same_stack_twice_gives_the_one_stack_view(self):
        """Stack and colour file given twice: every cut gives the GIF of the one-stack
        threshold view with that colour file (threshold 0: every listed value), byte for byte,
        when the cut rectangle is off."""
        rng = np.random.default_rng(5)
        shape = (6, 9, 70)  # a row longer than one 64-voxel word
        values = rng.integers(1, 4, shape) * (rng.random(shape) < 0.45)
        stack = self.write_stack("one", values)
        colours = self.write_colours("c1", PALETTES[0])
        env = {"BEV_SIZE": "64", "BEV_LC": "255"}  # the background's colour: no rectangle
        angles = [(30 + 17 * k, 25 - 9 * k) for k in range(8)]
        reference = self.path("one.gif")
        self.assertOk(run("vol_vista_cutoff_solo", stack[0], stack[1], colours, reference,
                          input="".join("0 %d %d\n" % a for a in angles), env=env))
        with open(reference, "rb") as f:
            want = f.read()
        for name, axis in AXES.items():
            extent = shape[2 - axis]
            cuts = [-1, 0, 1, extent // 2, 64, extent, extent + 3, 2 ** 31 - 1]
            script = "".join("%d %d %d\n" % (c, a[0], a[1]) for c, a in zip(cuts, angles))
            for mode in MODES:
                with self.subTest(build=program(name, mode)):
                    self.assertOk(self.render(program(name, mode), stack, colours, stack, colours,
                                              script, env))
                    with open(self.path("out.gif"), "rb") as f:
                        self.assertEqual(f.read(), want)

    def test_builds_of_one_axis_agree(self):
        """One colour for every value of both stacks: the four builds of an axis write the same
        bytes for a run of frames in which the cut travels through the stacks while the view
        turns (rectangle and box edges drawn), and a long threaded run loses no frame."""
        z, y, x = np.mgrid[0:10, 0:12, 0:14]
        ball = ((x - 7) ** 2 + (y - 6) ** 2 + (z - 5) ** 2) < 20
        cube = (abs(x - 7) < 5) & (abs(y - 6) < 4) & (abs(z - 5) < 4)
        stacks = [self.write_stack("one", ball * 3), self.write_stack("two", cube * 2)]
        colours = self.write_colours("c1", {1: (200, 30, 30), 2: (200, 30, 30), 3: (200, 30, 30)})
        env = {"BEV_SIZE": "40", "BEV_LC": "0,200,0", "BEV_FC": "0"}
        for name in AXES:
            for script in ["-3 10 20 1 7 3 20\n", "0 0 10 1 0.9 0.7 300\n"]:
                outputs = []
                for mode in MODES:
                    gif = self.path(mode + ".gif")
                    self.assertOk(self.render(program(name, mode), stacks[0], colours, stacks[1],
                                              colours, script, env, gif))
                    with open(gif, "rb") as f:
                        outputs.append(f.read())
                self.assertEqual(len(suite_gif.parse_gif(outputs[0]).images),
                                 int(script.split()[-1]))
                for mode, data in zip(MODES[1:], outputs[1:]):
                    self.assertEqual(data, outputs[0], program(name, mode))

    def test_cut_rectangle_view_lines_and_log(self):
        """The rectangle shows only for 0 < cut < extent and only when BEV_LC differs from
        BEV_BC; view lines of 3 or 7 fields; the log lines and their union."""
        volume = np.zeros((5, 6, 7), int)
        volume[1:4, 1:5, 1:6] = 1
        stack = self.write_stack("one", volume)
        colours = self.write_colours("c1", {1: (128, 128, 128)})
        script = ("0 30 20 1 0 0 6\n"  # cuts 0..5 along z (5 slices)
                  "1 2 3 4 5\n"         # five fields: skipped
                  "1 2 3 4 5 6 0\n"     # count 0
                  "2 40 10 junk\n")     # three fields: one frame
        env = {"BEV_SIZE": "48", "BEV_LC": "0,255,0", "BEV_FC": "255", "BEV_LOG": "-"}
        result = self.assertOk(self.render("vol_pair_vista_along_threaded", stack, colours,
                                           stack, colours, script, env))
        frames = self.frames(self.path("out.gif"))
        self.assertEqual(len(frames), 7)
        green = [bool(((f == (0, 255, 0)).all(2)).any()) for f in frames]
        self.assertEqual(green, [False, True, True, True, True, False, True])
        log = [l.split("\t") for l in result.text.splitlines()]
        self.assertEqual(len(log), 8)
        self.assertEqual([l[:3] for l in log[:2]], [["0", "30", "20"], ["1", "30", "20"]])
        self.assertEqual(log[6][:3], ["2", "40", "10"])
        boxes = np.array([[int(v) for v in l[3:]] for l in log[:7]])
        self.assertEqual([int(v) for v in log[7]],
                         [boxes[:, 0].min(), boxes[:, 1].min(), boxes[:, 2].max(),
                          boxes[:, 3].max()])
        # BEV_LC unset: black rectangle on the default white background; equal to it: none.
        for lc, drawn in ((None, True), ("255", False)):
            env = {"BEV_SIZE": "48", "BEV_FC": "255", "BEV_RS": "0"}
            if lc:
                env["BEV_LC"] = lc
            self.assertOk(self.render("vol_pair_vista_down_solo", stack, colours, stack,
                                      colours, "3 30 20\n", env))
            [rgb] = self.frames(self.path("out.gif"))
            self.assertEqual(bool((rgb == 0).all(2).any()), drawn, lc)
        # Cuts past the 32-bit range: stack 1 everywhere, no rectangle, the cut logged whole.
        result = self.assertOk(self.render("vol_pair_vista_along_solo", stack, colours, stack,
                                           colours, "2147483647 30 20 2147483647 0 0 3\n",
                                           {"BEV_SIZE": "48", "BEV_LC": "0,255,0",
                                            "BEV_LOG": "-"}))
        self.assertEqual([l.split("\t")[0] for l in result.text.splitlines()[:3]],
                         ["2147483647", "4294967294", "6442450941"])
        self.assertFalse(any((f == (0, 255, 0)).all(2).any()
                             for f in self.frames(self.path("out.gif"))))
        # An empty script: header and trailer only, an empty log.
        self.assertOk(self.render("vol_pair_vista_across_pipelined", stack, colours, stack,
                                  colours, "", {"BEV_LOG": self.path("log")}))
        self.assertEqual(len(suite_gif.read_gif(self.path("out.gif")).images), 0)
        self.assertEqual(os.path.getsize(self.path("log")), 0)

    def test_colour_files_and_view_lines_on_one_input(self):
        volume = np.zeros((3, 4, 4), int)
        volume[:, 1:3, 1:3] = 7
        stack = self.write_stack("one", volume)
        env = {"BEV_SIZE": "24", "BEV_RS": "0", "BEV_BC": "0", "BEV_FC": "0", "BEV_LC": "0"}
        result = run("vol_pair_vista_along_pipelined", *(stack + ["-"] + stack + ["-x"] +
                                                          [self.path("out.gif")]),
                     input="7 200 0 0\n\n7 0 0 200\n\n1 30 20\n", env=env)
        self.assertOk(result)
        [rgb] = self.frames(self.path("out.gif"))
        colours = {tuple(c) for c in rgb.reshape(-1, 3)}
        self.assertEqual(colours, {(0, 0, 0), (200, 0, 0), (0, 0, 200)})

    def test_failures(self):
        stack = self.write_stack("one", np.ones((2, 3, 4)))
        other = self.write_stack("two", np.ones((3, 3, 4)))
        colours = self.write_colours("c1", {1: (1, 2, 3)})
        empty = self.write_colours("c0", {9: (1, 2, 3)})
        for name in AXES:
            for mode in MODES:
                build = program(name, mode)
                usage = "usage : %s D1 NF1 CF1 D2 NF2 CF2 GIF" % build
                self.assertFails(run(build, *"abcdef"), usage)
                self.assertFails(run(build, *"abcdefgh"), usage)
        build = "vol_pair_vista_down_solo"
        cases = [
            (["-", "x"], "nofile", ["-y", "x"], "nofile", {}, "no image."),
            (stack, colours, other, colours, {}, "image size not match."),
            (stack, empty, stack, empty, {}, "no object."),
            (stack, empty, ["-", "x"], empty, {}, "no object."),
            (stack, colours, stack, colours, {"BEV_LC": "1,2"}, "bad value in BEV_LC."),
            (stack, colours, stack, colours, {"BEV_LC": "0,256,0"}, "bad value in BEV_LC."),
            (stack, colours, stack, colours, {"BEV_FC": "x", "BEV_LC": "x"},
             "bad value in BEV_FC."),
            (stack, colours, stack, colours, {"BEV_LOG": ""}, "LOG file not stored."),
        ]
        for s1, c1, s2, c2, env, message in cases:
            with self.subTest(message=message, env=env):
                self.assertFails(self.render(build, s1, c1, s2, c2, "", env), message)
        self.assertFails(self.render(build, stack, colours, stack, colours, "",
                                     gif=self.path("no", "out.gif")), "GIF file not stored.")
        # The 8-bit builds refuse 16-bit slices and colour-file values above 255.
        wide = self.write_stack("wide", np.full((2, 3, 4), 300), bits=16)
        high = self.write_colours("c300", {300: (1, 2, 3)})
        result = self.render("vol_pair_vista_along_solo", wide, colours, wide, colours, "")
        self.assertEqual(result.status, 1)
        self.assertTrue(result.err.endswith("bad bits per sample.\n"), result.err)
        self.assertFails(self.render("vol_pair_vista_along_solo", stack, high, stack, colours,
                                     ""), "bad range list.")
        self.assertOk(self.render("vol_pair_vista_along_spooled", wide, high, wide, high,
                                  "1 30 20\n"))


if __name__ == "__main__":
    unittest.main()
