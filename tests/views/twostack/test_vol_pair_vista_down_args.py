"""vol_pair_vista_down_args on two stacks the test writes: silhouettes and flat face colours of
the joined volume (rows below the cut from stack 1 through colour file 1, the others from stack
2 through colour file 2) against the ray-marcher of the older view mapping, for cuts inside and
outside the stack; a left-out stack, a stack named twice, colour files on standard input, the
cut rectangle, the grey or colour GIF, argument counts and the refusals."""

import os
import unittest

import numpy as np

from suite_test import SuiteCase, run
import older_view
import suite_gif

PROGRAM = "vol_pair_vista_down_args"
USAGE = ("usage : vol_pair_vista_down_args directory_1 nameFile_1 colorFile_1\n"
         "\t\t directory_2 nameFile_2 colorFile_2\n"
         "\t\t {unitX unitY unitZ} {size}\n"
         "\t\t gamma bias bgR bgG bgB fgR fgG fgB GIF")
TABLE1 = {1: (200, 40, 40), 2: (40, 200, 60)}
TABLE2 = {2: (90, 90, 230), 3: (230, 200, 30)}


def colour_text(table):
    return "".join("%d %d %d %d\n" % ((v,) + rgb) for v, rgb in table.items())


def joined(volume1, volume2, table1, table2, cut):
    """The listed mask and the colour of every voxel of the joined volume [z][y][x]."""
    Z, Y, X = volume1.shape
    rows = np.arange(Y)[None, :, None] < cut
    listed = np.zeros(volume1.shape, bool)
    colour = np.zeros(volume1.shape + (3,), int)
    for volume, table, side in ((volume1, table1, rows), (volume2, table2, ~rows)):
        for v, rgb in table.items():
            where = (volume == v) & side
            listed |= where
            colour[where] = rgb
    return listed, colour


class VolPairVistaDownArgs(SuiteCase):
    def setUp(self):
        super().setUp()
        rng = np.random.default_rng(3)
        shape = (5, 8, 6)
        self.v1 = rng.integers(0, 4, shape) * (rng.random(shape) < 0.6)
        self.v2 = rng.integers(0, 4, shape) * (rng.random(shape) < 0.6)
        self.d1, self.n1, self.d2, self.n2 = (self.path("s1"), self.path("n1"), self.path("s2"),
                                              self.path("n2"))
        older_view.write_stack(self.d1, self.n1, self.v1)
        older_view.write_stack(self.d2, self.n2, self.v2, bits=16)
        self.c1, self.c2 = self.path("c1"), self.path("c2")
        with open(self.c1, "w") as f:
            f.write(colour_text(TABLE1))
        with open(self.c2, "w") as f:
            f.write(colour_text(TABLE2))

    def args(self, stacks=None, units=None, size=None, gamma=1, bias=60, bg=(0, 0, 0),
             fg=(-1, -1, -1), gif=None):
        stacks = stacks or [self.d1, self.n1, self.c1, self.d2, self.n2, self.c2]
        return (stacks + (list(units) if units else []) + ([size] if size is not None else [])
                + [gamma, bias] + list(bg) + list(fg) + [gif or self.path("out.gif")])

    def render(self, script, **kwargs):
        self.assertOk(run(PROGRAM, *self.args(**kwargs), input=script))
        return [rgb for _, _, rgb in suite_gif.pillow_frames(self.path("out.gif"))]

    def check_view(self, frame, listed, colour, unit, az, el, bias=60, gamma=1):
        n = frame.shape[0]
        hit, index, axis = older_view.march(listed, unit, n, az, el)
        # Off the silhouette's two-pixel boundary zone, only a few seam pixels between faces
        # may differ.
        wrong = (frame.any(2) != hit) & ~older_view.boundary_zone(hit)
        seams = older_view.face_seams(hit, index, axis)
        self.assertFalse((wrong & ~seams).any(), (az, el))
        self.assertLessEqual(wrong.sum(), max(2, 0.01 * hit.sum()), (az, el))
        voxel_colour = colour[index[..., 0], index[..., 1], index[..., 2]]
        steady = hit & ~seams
        for a in range(3):
            where = steady & (axis == a)
            if where.any():
                s = older_view.face_scale(az, el, a, bias, gamma)
                expected = np.floor(voxel_colour[where] * s + 0.5)
                self.assertLessEqual(np.abs(frame[where] - expected).max(), 1, (az, el, a))
        return steady.sum()

    def test_joined_volume_against_the_ray_marcher(self):
        n, unit = older_view.frame_size(self.v1.shape, (1, 1.2, 0.9), 64)
        views = [(10, 20), (200, -35), (123, 71), (300, 10)]
        for cut in (-3, 0, 3, 5, 8, 20):
            listed, colour = joined(self.v1, self.v2, TABLE1, TABLE2, cut)
            script = "".join("%d %g %g\n" % (cut, az, el) for az, el in views)
            frames = self.render(script, units=(1, 1.2, 0.9), size=64)
            steady = 0
            for frame, (az, el) in zip(frames, views):
                with self.subTest(cut=cut, view=(az, el)):
                    steady += self.check_view(frame.astype(int), listed, colour, unit, az, el)
            self.assertGreater(steady, 400)
        # Stepped lines are the single views at start + k * step.
        stepped = self.render("1 10 20 2 30 -5 3\n", size=40)
        single = self.render("1 10 20\n3 40 15\n5 70 10\n", size=40)
        for a, b in zip(stepped, single):
            np.testing.assert_array_equal(a, b)

    def test_left_out_stack_whose_colour_file_lists_zero(self):
        zero_listed = {0: (120, 0, 120)}
        with open(self.c1, "w") as f:
            f.write(colour_text(zero_listed))
        n, unit = older_view.frame_size(self.v1.shape, (1, 1, 1), 60)
        frames = self.render("3 30 20\n3 250 -30\n",
                             stacks=["-", "x", self.c1, self.d2, self.n2, self.c2], size=60)
        listed, colour = joined(np.zeros_like(self.v1), self.v2, zero_listed, TABLE2, 3)
        for frame, (az, el) in zip(frames, [(30, 20), (250, -30)]):
            self.check_view(frame.astype(int), listed, colour, unit, az, el)
        # Stack 2 left out with a colour file that lists nothing: only stack 1's half shows.
        frames = self.render("4 30 20\n", stacks=[self.d1, self.n1, self.c1, "-", "x", self.c2],
                             size=60)
        listed, colour = joined(self.v1, np.zeros_like(self.v1), zero_listed, TABLE2, 4)
        self.check_view(frames[0].astype(int), listed, colour, unit, 30, 20)

    def test_one_stack_named_twice_with_two_colour_files(self):
        n, unit = older_view.frame_size(self.v1.shape, (1, 1, 1), 60)
        frame = self.render("4 30 20\n", stacks=[self.d1, self.n1, self.c1, self.d1, self.n1, self.c2],
                            size=60)[0]
        listed, colour = joined(self.v1, self.v1, TABLE1, TABLE2, 4)
        self.check_view(frame.astype(int), listed, colour, unit, 30, 20)

    def test_colour_files_and_view_lines_on_standard_input(self):
        script = colour_text(TABLE1) + "\n" + colour_text(TABLE2) + "\n4 30 20\n"
        frames = self.render(script, stacks=[self.d1, self.n1, "-", self.d2, self.n2, "-"], size=50)
        self.assertEqual(len(frames), 1)
        n, unit = older_view.frame_size(self.v1.shape, (1, 1, 1), 50)
        listed, colour = joined(self.v1, self.v2, TABLE1, TABLE2, 4)
        self.check_view(frames[0].astype(int), listed, colour, unit, 30, 20)

    def test_box_edges_and_cut_rectangle(self):
        # One stack and one colour file on both sides: the picture does not depend on the cut,
        # so what the cut changes is the rectangle alone.
        same = [self.d1, self.n1, self.c1, self.d1, self.n1, self.c1]
        fg = (1, 2, 3)
        frames = self.render("0 30 20\n4 30 20\n8 30 20\n", stacks=same, fg=fg, size=60)
        plain = self.render("4 30 20\n", stacks=same, size=60)[0]
        is_fg = lambda f: (f == fg).all(2)
        self.assertGreater(is_fg(frames[0]).sum(), 100)  # box edges
        np.testing.assert_array_equal(frames[0], frames[2])  # cut 0 and cut Y: no rectangle
        changed = (frames[1] != frames[0]).any(2)
        self.assertGreater(changed.sum(), 20)
        self.assertTrue(is_fg(frames[1])[changed].all())
        self.assertTrue((is_fg(frames[1]) | (frames[1] == plain).all(2)).all())
        # A negative component draws neither edges nor the rectangle.
        none = self.render("4 30 20\n", stacks=same, fg=(5, -1, 5), size=60)[0]
        np.testing.assert_array_equal(none, plain)

    def test_grey_or_colour_gif(self):
        grey1, grey2 = {1: (50, 50, 50), 2: (90, 90, 90)}, {2: (20, 20, 20), 3: (200, 200, 200)}
        for tables, bg, fg, is_grey in [((grey1, grey2), (9, 9, 9), (-1, 0, 0), True),
                                        ((grey1, grey2), (9, 9, 9), (7, 7, 7), True),
                                        ((grey1, grey2), (9, 9, 9), (7, 7, 6), False),
                                        ((grey1, TABLE2), (9, 9, 9), (-1, 0, 0), False)]:
            with self.subTest(tables=tables, fg=fg):
                with open(self.c1, "w") as f:
                    f.write(colour_text(tables[0]))
                with open(self.c2, "w") as f:
                    f.write(colour_text(tables[1]))
                self.render("4 30 20\n", bg=bg, fg=fg)
                _, has_global, images = suite_gif.giftext_summary(self.path("out.gif"))
                self.assertEqual((has_global, images[0][4]), (is_grey, not is_grey))

    def test_silhouettes_agree_with_the_settings_driven_build(self):
        """The same joined volume drawn by vol_pair_vista_down_solo (the view frame's mapping):
        cropped to their boxes and brought to one size, the silhouettes overlap closely."""
        z, y, x = np.mgrid[:20, :24, :22]
        ball = ((x - 10) ** 2 + (y - 12) ** 2 + (z - 9) ** 2 < 64).astype(int)
        block = ((abs(x - 11) < 7) & (abs(y - 12) < 9) & (abs(z - 10) < 6)).astype(int) * 2
        older_view.write_stack(self.d1, self.n1, ball)
        older_view.write_stack(self.d2, self.n2, block)
        with open(self.c1, "w") as f:
            f.write(colour_text({1: (200, 40, 40)}))
        with open(self.c2, "w") as f:
            f.write(colour_text({2: (40, 200, 60)}))
        views = [(12, 30, 20), (8, 200, -35), (15, 123, 60), (0, 75, 5), (24, 300, -60)]
        script = "".join("%d %g %g\n" % view for view in views)
        older = self.render(script, size=96)
        self.assertOk(run("vol_pair_vista_down_solo", *self.args()[:6], self.path("solo.gif"), input=script,
                          env={"BEV_SIZE": "96", "BEV_BC": "0", "BEV_FC": "0", "BEV_LC": "0"}))
        solo = [rgb for _, _, rgb in suite_gif.pillow_frames(self.path("solo.gif"))]

        def cropped(frame):
            ys, xs = np.nonzero(frame.any(2))
            return frame.any(2)[ys.min():ys.max() + 1, xs.min():xs.max() + 1]

        from PIL import Image
        for a, b, view in zip(older, solo, views):
            with self.subTest(view=view):
                ca, cb = cropped(a), cropped(b)
                cb = np.array(Image.fromarray(cb.astype(np.uint8) * 255).resize(
                    (ca.shape[1], ca.shape[0]), Image.NEAREST)) > 0
                self.assertGreater((ca & cb).sum() / (ca | cb).sum(), 0.9)

    def test_argument_counts_and_refusals(self):
        for units in (None, (1, 2, 1)):
            for size in (None, 30):
                args = self.args(units=units, size=size)
                n, _ = older_view.frame_size(self.v1.shape, units or (1, 1, 1), size)
                with self.subTest(count=len(args) + 1):
                    self.assertEqual(self.render("4 30 20\n", units=units, size=size)[0].shape[:2],
                                     (n, n))
        for count in list(range(1, 16)) + [18, 21, 22]:
            self.assertUsage(PROGRAM, USAGE, *(["1"] * (count - 1)))
        self.assertUsage(PROGRAM, USAGE, *self.args(stacks=["-a", "x", self.c1, "-", "y", self.c2]))
        cases = [
            (dict(units=(1, -1, 1)), "bad unit."), (dict(size=0), "bad frame size."),
            (dict(gamma=-1), "bad gamma."), (dict(bias=256), "bad bias."),
            (dict(bg=(0, 0, 256)), "bad background."), (dict(fg=(0, 300, 0)), "bad foreground."),
            (dict(stacks=[self.d1, self.n1, self.c1, self.d2, self.n2, self.path("none")]),
             self.path("none") + " : file not found."),
        ]
        for kwargs, message in cases:
            with self.subTest(message=message):
                self.assertFails(run(PROGRAM, *self.args(**kwargs), input=""), message)
        small_dir, small_names = self.path("small"), self.path("small_names")
        older_view.write_stack(small_dir, small_names, self.v1[:4])
        self.assertFails(run(PROGRAM, *self.args(stacks=[self.d1, self.n1, self.c1, small_dir,
                                                          small_names, self.c2]), input=""),
                         "bad image size.")
        with open(self.c1, "w") as f:
            f.write("9 1\n")
        with open(self.c2, "w") as f:
            f.write("10 1\n")
        os.remove(self.path("out.gif"))
        self.assertFails(run(PROGRAM, *self.args(), input=""), "no solid object.")
        self.assertFalse(os.path.exists(self.path("out.gif")))


if __name__ == "__main__":
    unittest.main()
