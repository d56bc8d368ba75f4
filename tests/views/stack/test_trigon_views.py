"""The trigon-set views trigon_vista_tinted (depth-map shading), trigon_vista_tinted_flat and
trigon_vista_mono on trigon-file sets the test writes from a voxel object (two triangles per
exposed voxel face): silhouettes against the ray-marcher of the older view mapping, colours of
both shadings, the grey or colour GIF decision, argument counts, and the checks of the set's
files (record bounds, sizes, missing files)."""

import os
import struct
import unittest

import numpy as np

from suite_test import SuiteCase, run
import older_view
import suite_gif

DEPTH, FLAT, MONO = "trigon_vista_tinted", "trigon_vista_tinted_flat", "trigon_vista_mono"
TAGS = ["mx", "px", "my", "py", "mz", "pz"]
COLOURS = {1: (200, 40, 40), 2: (40, 200, 60), 3: (90, 90, 230)}


def face_trigons(volume):
    """Six lists of (a0, b0, a1, b1, a2, b2, plane, value): two triangles per exposed face of
    every non-zero voxel; in-plane axes (y, z), (z, x), (x, y)."""
    Z, Y, X = volume.shape
    solid = np.pad(volume > 0, 1)
    lists = [[] for _ in range(6)]
    for z, y, x in zip(*np.nonzero(volume)):
        v = int(volume[z, y, x])
        for axis in range(3):
            for side in (0, 1):
                step = [0, 0, 0]
                step[axis] = 1 if side else -1
                if solid[z + 1 + step[2], y + 1 + step[1], x + 1 + step[0]]:
                    continue
                voxel = (x, y, z)
                a, b = voxel[(axis + 1) % 3], voxel[(axis + 2) % 3]
                plane = voxel[axis] + side
                lists[2 * axis + side] += [(a, b, a + 1, b, a + 1, b + 1, plane, v),
                                           (a, b, a + 1, b + 1, a, b + 1, plane, v)]
    return lists


def write_set(base, volume, coloured, colours=COLOURS, size=None):
    ending = "_m" if coloured else "_s"
    Z, Y, X = volume.shape
    with open("%s.no%s" % (base, ending), "w") as f:
        f.write("%d %d %d\n" % (size or (X, Y, Z)))
    for tag, records in zip(TAGS, face_trigons(volume)):
        with open("%s.%s%s" % (base, tag, ending), "wb") as f:
            for r in records:
                f.write(struct.pack("<7H", *r[:7]))
                if coloured:
                    f.write(bytes(colours[r[7]]) + b"\0")


class TrigonViews(SuiteCase):
    def setUp(self):
        super().setUp()
        self.volume = older_view.random_object(5)
        self.base = self.path("set")
        write_set(self.base, self.volume, True)
        write_set(self.base, self.volume, False)

    def args(self, program, units=None, size=None, gamma=1, bias=60, bg=0, fg=-1, gif=None):
        colours = 1 if program == MONO else 3
        as_list = lambda v: list(v) if isinstance(v, (list, tuple)) else [v] * colours
        return ([self.base] + (list(units) if units else []) + ([size] if size is not None else [])
                + [gamma, bias] + as_list(bg) + as_list(fg) + [gif or self.path("out.gif")])

    def render(self, program, script, **kwargs):
        self.assertOk(run(program, *self.args(program, **kwargs), input=script))
        return [rgb for _, _, rgb in suite_gif.pillow_frames(self.path("out.gif"))]

    def test_silhouettes_follow_the_ray_marcher_within_two_pixels(self):
        for program in (DEPTH, FLAT, MONO):
            for units, size in [((4, 4, 4), None), ((1.0, 1.5, 0.7), 48)]:
                n, scaled = older_view.frame_size(self.volume.shape, units, size)
                for az, el in [(0, 0), (30, 20), (200, -35), (123, 71)]:
                    with self.subTest(program=program, units=units, view=(az, el)):
                        frame = self.render(program, "%g %g\n" % (az, el), units=units, size=size)[0]
                        hit, _, _ = older_view.march(self.volume > 0, scaled, n, az, el)
                        wrong = frame.any(2) != hit
                        self.assertFalse((wrong & ~older_view.boundary_zone(hit)).any())

    def test_colours_of_both_shadings(self):
        n, unit = older_view.frame_size(self.volume.shape, (1, 1, 1), 120)
        flat = self.render(FLAT, "30 20\n", size=120, gamma=1.7, bias=40)[0]
        depth = self.render(DEPTH, "30 20\n", size=120, gamma=1.7, bias=40)[0]
        hit, index, axis = older_view.march(self.volume > 0, unit, n, 30, 20)
        value = self.volume[index[..., 0], index[..., 1], index[..., 2]]
        # Pixels whose 5 x 5 neighbourhood lies on one face plane of one value (the depth
        # differences reach one pixel, the rounded face corners one more).
        plane = np.take_along_axis(index, (2 - axis)[..., None], 2)[..., 0]
        key = np.where(hit, (plane * 4 + axis) * 4 + value, -1)
        steady = older_view.steady(hit, key, reach=2)
        self.assertGreater(steady.sum(), 100)
        for v, rgb in COLOURS.items():
            for a in range(3):
                where = steady & (value == v) & (axis == a)
                if not where.any():
                    continue
                s = older_view.face_scale(30, 20, a, 40, 1.7)
                expected = np.array([int(c * s + 0.5) for c in rgb])
                self.assertLessEqual(np.abs(flat[where].astype(int) - expected).max(), 1, (v, a))
                # Depth-map shading: inside a flat face the normal is the face's, so the shade
                # matches the flat one within the depth map's quantisation.
                self.assertLessEqual(np.abs(depth[where].astype(int) - expected).max(), 10, (v, a))
        mono = self.render(MONO, "0 0\n", size=60, bias=20)[0][..., 0]
        self.assertEqual(np.bincount(mono[mono > 0]).argmax(), 255)

    def test_grey_or_colour_gif(self):
        grey = {1: (50, 50, 50), 2: (90, 90, 90), 3: (200, 200, 200)}
        one_colour = dict(grey)
        one_colour[3] = (200, 200, 201)
        cases = [(grey, 9, -1, True), (grey, 9, (7, 7, 7), True), (grey, 9, (7, -1, 3), True),
                 (grey, (9, 9, 1), -1, False), (grey, 9, (7, 7, 8), False), (one_colour, 9, -1, False)]
        for program in (DEPTH, FLAT):
            for colours, bg, fg, is_grey in cases:
                with self.subTest(program=program, colours=colours[3], bg=bg, fg=fg):
                    write_set(self.base, self.volume, True, colours)
                    self.render(program, "30 20\n40 10\n", bg=bg, fg=fg)
                    _, has_global, images = suite_gif.giftext_summary(self.path("out.gif"))
                    self.assertEqual(has_global, is_grey)
                    self.assertEqual([im[4] for im in images], [not is_grey] * 2)

    def test_every_accepted_argument_count(self):
        usage = {
            DEPTH: "usage : trigon_vista_tinted TF {unitX unitY unitZ} {size}\n"
                   "                 gamma bias bgR bgG bgB fgR fgG fgB GIF",
            MONO: "usage : trigon_vista_mono TF {unitX unitY unitZ} {size} gamma bias bg fg GIF",
        }
        usage[FLAT] = usage[DEPTH]
        for program in (DEPTH, FLAT, MONO):
            accepted = set()
            for units in (None, (2, 1, 1)):
                for size in (None, 33):
                    args = self.args(program, units=units, size=size)
                    accepted.add(len(args) + 1)
                    n, _ = older_view.frame_size(self.volume.shape, units or (1, 1, 1), size)
                    with self.subTest(program=program, count=len(args) + 1):
                        self.assertEqual(self.render(program, "1 2\n", units=units, size=size)[0].shape[:2],
                                         (n, n))
            for count in range(1, max(accepted) + 3):
                if count not in accepted:
                    self.assertUsage(program, usage[program], *(["1"] * (count - 1)))
        self.assertFails(run(MONO, *self.args(MONO, bias=300), input=""), "bad bias.")
        self.assertFails(run(FLAT, *self.args(FLAT, fg=(1, 256, 1)), input=""), "bad foreground.")

    def test_set_files_are_checked_before_anything_is_drawn(self):
        Z, Y, X = self.volume.shape
        def face_file(tag, coloured=False):
            return "%s.%s%s" % (self.base, tag, "_m" if coloured else "_s")

        def write(name, data):
            with open(name, "wb") as f:
                f.write(data)

        record = lambda *fields: struct.pack("<7H", *fields)
        cases = [  # file, content, message or None when accepted
            (face_file("mx"), record(Y, Z, 0, 0, 1, 1, X), None),  # corners on the extent
            (face_file("mx"), record(Y + 1, 0, 0, 0, 1, 1, 0), " : bad trigon data."),
            (face_file("my"), record(0, X + 1, 0, 0, 1, 1, 0), " : bad trigon data."),
            (face_file("pz"), record(0, 0, 0, 1, 1, 1, Z + 1), " : bad trigon data."),
            (face_file("py"), b"", None),
            (face_file("py"), record(0, 0, 0, 1, 1, 1, 0)[:13], " : bad number of trigons."),
            (face_file("no"), b"3 4\n", " : bad image size."),
            (face_file("no"), b"3 0 4\n", " : bad image size."),
            (face_file("no"), b"70000 1 1\n", " : bad image size."),
            (face_file("mz", True), b"\0" * 14, " : bad number of trigons."),
            (face_file("mz", True), struct.pack("<7H4B", 0, 0, 1, 0, 1, 1, Z + 1, 1, 1, 1, 0),
             " : bad trigon data."),
        ]
        for name, content, message in cases:
            with self.subTest(name=os.path.basename(name), content=content):
                write_set(self.base, self.volume, True)
                write_set(self.base, self.volume, False)
                write(name, content)
                program = DEPTH if name.endswith("_m") else MONO
                if os.path.exists(self.path("out.gif")):
                    os.remove(self.path("out.gif"))
                result = run(program, *self.args(program), input="30 20\n")
                if message is None:
                    self.assertOk(result)
                else:
                    self.assertFails(result, name + message)
                    self.assertFalse(os.path.exists(self.path("out.gif")))
        for tag in ("no", "px"):
            write_set(self.base, self.volume, False)
            os.remove(face_file(tag))
            self.assertFails(run(MONO, *self.args(MONO), input=""),
                             face_file(tag) + " : temporary file not found.")


if __name__ == "__main__":
    unittest.main()
