"""The command-line stack views vol_vista_tinted_args, vol_vista_picked_args and
vol_vista_cutoff_args on stacks the test writes: silhouettes against an independent ray-marcher
of the older view mapping, flat face colours, thresholds, the grey or colour GIF decision,
box edges, view lines, every accepted argument count and the refusals."""

import os
import unittest

import numpy as np

from suite_test import SuiteCase, run
import older_view
import suite_gif

TINTED, PICKED, CUTOFF = "vol_vista_tinted_args", "vol_vista_picked_args", "vol_vista_cutoff_args"
COLOURS = {1: (200, 40, 40), 2: (40, 200, 60), 3: (90, 90, 230)}
VIEWS = [(0, 0), (30, 20), (200, -35), (123, 71), (270, 5)]


class CmdlineStackViews(SuiteCase):
    def setUp(self):
        super().setUp()
        self.volume = older_view.random_object(11)
        self.stack, self.names = self.path("stack"), self.path("names")
        older_view.write_stack(self.stack, self.names, self.volume)
        self.colours = self.path("colours")
        with open(self.colours, "w") as f:
            for value, rgb in COLOURS.items():
                f.write("%d %d %d %d\n" % ((value,) + rgb))

    def args(self, program, units=None, size=None, gamma=1, bias=60, bg=0, fg=-1, gif=None,
             selection=None):
        head = [self.stack, self.names]
        if program == TINTED:
            head.append(selection or self.colours)
        elif program == PICKED:
            head.append(selection or "1-")
        colours = 3 if program == TINTED else 1
        as_list = lambda v: list(v) if isinstance(v, (list, tuple)) else [v] * colours
        return (head + (list(units) if units else []) + ([size] if size is not None else [])
                + [gamma, bias] + as_list(bg) + as_list(fg) + [gif or self.path("out.gif")])

    def render(self, program, script, **kwargs):
        result = run(program, *self.args(program, **kwargs), input=script)
        self.assertOk(result)
        return [rgb for _, _, rgb in suite_gif.pillow_frames(kwargs.get("gif") or self.path("out.gif"))]

    def view_line(self, program, az, el, threshold=1):
        return ("%d %g %g\n" % (threshold, az, el)) if program == CUTOFF else ("%g %g\n" % (az, el))

    def test_silhouettes_follow_the_ray_marcher_within_two_pixels(self):
        for program in (TINTED, PICKED, CUTOFF):
            for units, size in [((4, 4, 4), None), ((1.0, 1.5, 0.7), 48)]:
                n, scaled = older_view.frame_size(self.volume.shape, units or (1, 1, 1), size)
                for az, el in VIEWS:
                    with self.subTest(program=program, units=units, view=(az, el)):
                        frame = self.render(program, self.view_line(program, az, el), units=units,
                                            size=size)[0]
                        self.assertEqual(frame.shape, (n, n, 3))
                        drawn = frame.any(2)
                        hit, _, _ = older_view.march(self.volume > 0, scaled, n, az, el)
                        wrong = drawn != hit
                        self.assertFalse((wrong & ~older_view.boundary_zone(hit)).any())

    def test_tinted_faces_are_flat_in_their_colour_times_the_face_shade(self):
        n, unit = older_view.frame_size(self.volume.shape, (1, 1, 1), 60)
        for az, el in [(30, 20), (200, -35), (123, 71)]:
            with self.subTest(view=(az, el)):
                frame = self.render(TINTED, "%g %g\n" % (az, el), size=60, gamma=1.7, bias=40)[0]
                hit, index, axis = older_view.march(self.volume > 0, unit, n, az, el)
                value = self.volume[index[..., 0], index[..., 1], index[..., 2]]
                # Pixels whose 3 x 3 neighbourhood meets one voxel value on one face direction.
                key = np.where(hit, value * 4 + axis, -1)
                steady = older_view.steady(hit, key)
                self.assertGreater(steady.sum(), 100)
                for v, rgb in COLOURS.items():
                    for a in range(3):
                        where = steady & (value == v) & (axis == a)
                        if not where.any():
                            continue
                        s = older_view.face_scale(az, el, a, 40, 1.7)
                        expected = [int(c * s + 0.5) for c in rgb]
                        got = frame[where]
                        self.assertLessEqual(np.abs(got.astype(int) - expected).max(), 1, (v, a))

    def test_picked_faces_get_one_grey_per_direction_and_the_range_list_selects(self):
        n, unit = older_view.frame_size(self.volume.shape, (1, 1, 1), 60)
        frame = self.render(PICKED, "30 20\n", size=60, selection="2", bias=10, gamma=0.5)[0]
        hit, index, axis = older_view.march(self.volume == 2, unit, n, 30, 20)
        greys = set(np.unique(frame[..., 0][frame[..., 0] > 0]))
        expected = {int(10 + 0.5 + 245 * older_view.face_scale(30, 20, a, 0, 0.5)) for a in range(3)}
        self.assertLessEqual(greys, expected)
        wrong = frame.any(2) != hit
        self.assertFalse((wrong & ~older_view.boundary_zone(hit)).any())

    def test_cutoff_thresholds_select_per_view(self):
        n, unit = older_view.frame_size(self.volume.shape, (1, 1, 1), None)
        script = "0 30 20\n-1 30 20\n2 30 20\n4 30 20\n"
        frames = self.render(CUTOFF, script, bias=20)
        self.assertEqual(len(frames), 4)
        for frame, solid in zip(frames, [np.ones_like(self.volume, bool), self.volume == 0,
                                         self.volume >= 2]):
            hit, _, _ = older_view.march(solid, unit, n, 30, 20)
            wrong = frame.any(2) != hit
            self.assertFalse((wrong & ~older_view.boundary_zone(hit)).any())
        self.assertFalse(frames[3].any())  # above every value: background only
        # A surface facing the viewer squarely shades to full white inside.
        face_on = self.render(CUTOFF, "0 0 0\n", bias=20)[0]
        drawn = face_on[..., 0][face_on[..., 0] > 0]
        self.assertEqual(np.bincount(drawn).argmax(), 255)

    def test_box_edges_are_drawn_in_the_foreground_and_depth_tested(self):
        for program, fg in [(TINTED, (250, 250, 250)), (PICKED, 250), (CUTOFF, 250)]:
            with self.subTest(program=program):
                line = self.view_line(program, 30, 20, threshold=4)
                plain = self.render(program, line, size=50)[0]
                edged = self.render(program, line, size=50, fg=fg)[0]
                changed = (plain != edged).any(2)
                self.assertGreater(changed.sum(), 100)
                self.assertTrue((edged[changed] == 250).all())

    def test_grey_or_colour_gif(self):
        grey_file = self.path("grey")
        with open(grey_file, "w") as f:
            f.write("1-3 128\n")
        cases = [  # colour file, background, foreground, grey
            (grey_file, 9, 200, True),
            (grey_file, 9, (255, 0, -1), True),
            (grey_file, (9, 9, 8), -1, False),
            (grey_file, 9, (200, 200, 201), False),
            (self.colours, 9, -1, False),
        ]
        for colours, bg, fg, grey in cases:
            with self.subTest(bg=bg, fg=fg, colours=colours):
                self.render(TINTED, "30 20\n0 0 5 5 2\n", selection=colours, bg=bg, fg=fg)
                _, has_global, images = suite_gif.giftext_summary(self.path("out.gif"))
                self.assertEqual(has_global, grey)
                self.assertEqual([im[4] for im in images], [not grey] * 3)
                gif = suite_gif.read_gif(self.path("out.gif"))
                if grey:
                    self.assertEqual(gif.table, [(i, i, i) for i in range(256)])

    def test_view_lines_and_frame_counts(self):
        long_line = " " * 300 + "10 20\n"  # read in pieces: the blank piece adds nothing
        cases = [
            (TINTED, "10 20\n", 1), (TINTED, "0 0 10 5 3\n", 3), (TINTED, "0 0 10 5 0\n", 0),
            (TINTED, "10\nx y\n1 2 3\n1 2 3 4\nnan 4\n", 0), (PICKED, "", 0),
            (PICKED, long_line, 1), (PICKED, "1 2 3 4 -2\n5 6\n", 1),
            (CUTOFF, "1 10 20\n", 1), (CUTOFF, "1 0 0 1 10 5 4\n", 4), (CUTOFF, "10 20\n", 0),
            (CUTOFF, "1 2 3 4 5 6 0\n1 2 3 4 5\n", 0),
        ]
        for program, script, frames in cases:
            with self.subTest(program=program, script=script[:20]):
                self.assertOk(run(program, *self.args(program), input=script))
                gif = suite_gif.read_gif(self.path("out.gif"))
                self.assertEqual(len(gif.images), frames)
                with open(self.path("out.gif"), "rb") as f:
                    self.assertEqual(f.read()[-1:], b";")
        # Stepped views are the single views at start + k * step.
        stepped = self.render(CUTOFF, "1 10 20 1 15 -10 3\n")
        single = self.render(CUTOFF, "1 10 20\n2 25 10\n3 40 0\n")
        for a, b in zip(stepped, single):
            np.testing.assert_array_equal(a, b)

    def test_gif_to_standard_output(self):
        to_file = run(PICKED, *self.args(PICKED), input="30 20\n")
        to_stdout = run(PICKED, *self.args(PICKED, gif="-"), input="30 20\n")
        self.assertOk(to_stdout)
        with open(self.path("out.gif"), "rb") as f:
            self.assertEqual(to_stdout.out, f.read())
        self.assertOk(to_file)

    def test_every_accepted_argument_count(self):
        usage = {
            TINTED: "usage : vol_vista_tinted_args directory nameFile colorFile\n"
                    "                 {unitX unitY unitZ} {size}\n"
                    "                 gamma bias bgR bgG bgB fgR fgG fgB GIF",
            PICKED: "usage : vol_vista_picked_args directory nameFile rangeList\n"
                    "                 {unitX unitY unitZ} {size} gamma bias bg fg GIF",
            CUTOFF: "usage : vol_vista_cutoff_args directory nameFile\n"
                    "                 {unitX unitY unitZ} {size} gamma bias bg fg GIF",
        }
        for program in (TINTED, PICKED, CUTOFF):
            accepted = {}
            for units in (None, (2, 1, 1)):
                for size in (None, 33):
                    args = self.args(program, units=units, size=size)
                    accepted[len(args) + 1] = (units, size)
                    with self.subTest(program=program, count=len(args) + 1):
                        n, _ = older_view.frame_size(self.volume.shape, units or (1, 1, 1), size)
                        frame = self.render(program, self.view_line(program, 30, 20), units=units,
                                            size=size)[0]
                        self.assertEqual(frame.shape[:2], (n, n))
            for count in range(1, max(accepted) + 3):
                if count not in accepted:
                    self.assertUsage(program, usage[program], *(["1"] * (count - 1)))

    def test_refused_settings(self):
        cases = [
            (dict(units=(1, 0, 1)), "bad unit."), (dict(units=(1, 1, "nan")), "bad unit."),
            (dict(size=0), "bad frame size."), (dict(size=70000), "bad frame size."),
            (dict(gamma=0), "bad gamma."), (dict(gamma="inf"), "bad gamma."),
            (dict(bias=-1), "bad bias."), (dict(bias=255.5), "bad bias."),
            (dict(bias="nan"), "bad bias."),
            (dict(bg=256), "bad background."), (dict(bg=-1), "bad background."),
            (dict(fg=256), "bad foreground."),
        ]
        for program in (TINTED, PICKED, CUTOFF):
            for kwargs, message in cases:
                if program == TINTED and "bg" in kwargs:
                    kwargs = dict(bg=(0, kwargs["bg"], 0))
                with self.subTest(program=program, kwargs=kwargs):
                    if os.path.exists(self.path("out.gif")):
                        os.remove(self.path("out.gif"))
                    self.assertFails(run(program, *self.args(program, **kwargs), input=""), message)
                    self.assertFalse(os.path.exists(self.path("out.gif")))

    def test_failures(self):
        self.assertFails(run(PICKED, *self.args(PICKED, selection="9"), input=""),
                         "no solid object.")
        self.assertFails(run(PICKED, *self.args(PICKED, selection="1,x"), input=""),
                         "bad range list.")
        missing = self.path("none")
        self.assertFails(run(TINTED, *self.args(TINTED, selection=missing), input=""),
                         missing + " : file not found.")
        self.assertFails(run(CUTOFF, *self.args(CUTOFF, gif=self.path("no", "x.gif")), input=""),
                         "GIF file not open.")
        full = run(CUTOFF, *self.args(CUTOFF, gif="/dev/full"), input="30 20\n" * 40)
        self.assertEqual(full.status, 1)
        self.assertIn(full.err, ["bytes write error.\n", "byte write error.\n",
                                 "/dev/full : file not stored.\n"])

    def test_tiny_frames_and_sixteen_bit_stacks(self):
        volume = np.zeros((3, 4, 5), np.uint16)
        volume[1, 1:3, 1:4] = 40000
        older_view.write_stack(self.stack, self.names, volume, bits=16)
        for size in (1, 2, 3):
            frames = self.render(CUTOFF, "40000 30 20\n", size=size, fg=255)
            self.assertEqual(frames[0].shape[:2], (size, size))
        frame = self.render(PICKED, "30 20\n", selection="40000", size=40)[0]
        hit, _, _ = older_view.march(volume > 0, older_view.frame_size(volume.shape, (1, 1, 1), 40)[1],
                                     40, 30, 20)
        self.assertFalse(((frame.any(2) != hit) & ~older_view.boundary_zone(hit)).any())


if __name__ == "__main__":
    unittest.main()
