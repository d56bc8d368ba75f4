"""anim_crop: every frame cut to the rectangle and filled around, checked against Pillow's
RGB reconstruction of the input frames; indexed or true-colour output by the fill colour's
presence in the tables; the screen and area checks."""

import os
import unittest

import numpy as np
from PIL import Image

from suite_test import SuiteCase, run
import suite_gif as g

USAGE = "usage : anim_crop orgGIF x1 y1 x2 y2 R G B newGIF"


class AnimCrop(SuiteCase):
    def setUp(self):
        super().setUp()
        self.rng = np.random.default_rng(8)
        self.source = self.path("in.gif")
        self.target = self.path("out.gif")

    def write_input(self, screen, images, table=None, resolution=8):
        """images: (left, top, indices array, local table colours or None, interlaced)."""
        blocks = [b"!\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"]
        for left, top, indices, local, interlaced in images:
            h, w = indices.shape
            order = list(range(h))
            if interlaced:
                order = (list(range(0, h, 8)) + list(range(4, h, 8)) + list(range(2, h, 4)) +
                         list(range(1, h, 2)))
            blocks.append(b"!\xf9\x04\x00\x05\x00\x00\x00")
            blocks.append(g.encoded_image(w, h, b"".join(indices[r].tobytes() for r in order),
                                          left=left, top=top, flags=0x40 if interlaced else 0,
                                          table=None if local is None else g.table_bytes(local)))
        with open(self.source, "wb") as f:
            f.write(g.gif_bytes(screen[0], screen[1], blocks,
                                None if table is None else g.table_bytes(table), resolution))

    def crop(self, x1, y1, x2, y2, fill, source=None, target=None):
        return run("anim_crop", source or self.source, x1, y1, x2, y2, *fill, target or self.target)

    def assertCropped(self, box, fill, placements):
        """The output frames equal Pillow's input frames cut to box, filled outside each
        input image; returns the strict parse of the output."""
        x1, y1, x2, y2 = box
        out = g.read_gif(self.target)  # strict: GIF87a blocks only, no extensions
        self.assertEqual(out.signature, b"GIF87a")
        self.assertEqual((out.width, out.height), (x2 - x1 + 1, y2 - y1 + 1))
        with Image.open(self.source) as src, Image.open(self.target) as dst:
            self.assertEqual(dst.n_frames, len(placements))
            for i, (left, top, w, h) in enumerate(placements):
                src.seek(i)
                dst.seek(i)
                expected = np.array(src.convert("RGB"))[y1:y2 + 1, x1:x2 + 1].copy()
                ys, xs = np.mgrid[y1:y2 + 1, x1:x2 + 1]
                outside = (xs < left) | (xs >= left + w) | (ys < top) | (ys >= top + h)
                expected[outside] = fill
                self.assertTrue(np.array_equal(np.array(dst.convert("RGB")), expected), i)
                self.assertEqual((out.images[i].left, out.images[i].top), (0, 0))
        return out

    def test_fill_in_the_global_table_keeps_indices(self):
        table = self.rng.integers(0, 256, (256, 3))
        table[[40, 200]] = (9, 8, 7)  # the fill colour, twice: the higher index is used
        images = [(0, 0, self.rng.integers(0, 256, (15, 20)).astype(np.uint8), None, False),
                  (3, 2, self.rng.integers(0, 256, (9, 6)).astype(np.uint8), None, True),
                  (12, 9, self.rng.integers(0, 256, (6, 8)).astype(np.uint8), None, False)]
        self.write_input((20, 15), images, table)
        for box in ((0, 0, 19, 14), (4, 3, 13, 11), (19, 14, 19, 14)):
            with self.subTest(box=box):
                self.assertOk(self.crop(*box, (9, 8, 7)))
                out = self.assertCropped(box, (9, 8, 7), [(0, 0, 20, 15), (3, 2, 6, 9),
                                                          (12, 9, 8, 6)])
                self.assertEqual(out.table, [tuple(c) for c in table])
                self.assertTrue(all(image.table is None for image in out.images))
                if box == (4, 3, 13, 11):
                    self.assertEqual(out.images[2].indices[0], 200)

    def test_fill_missing_from_a_table(self):
        """A local table without the fill colour: a frame that does not cover the rectangle
        goes out in true colour with its own table; one that covers it keeps indices."""
        local = self.rng.integers(0, 256, (16, 3))
        local[:, 0] |= 1  # no entry is (0, 0, 0) or (200, 0, 0)
        images = [(1, 1, self.rng.integers(0, 16, (5, 5)).astype(np.uint8), local, False),
                  (0, 0, self.rng.integers(0, 16, (8, 9)).astype(np.uint8), local, True)]
        self.write_input((9, 8), images)
        self.assertOk(self.crop(0, 0, 8, 7, (200, 0, 0)))
        out = self.assertCropped((0, 0, 8, 7), (200, 0, 0), [(1, 1, 5, 5), (0, 0, 9, 8)])
        self.assertIsNone(out.table)
        self.assertIn((200, 0, 0), out.images[0].table)
        self.assertEqual(out.images[1].table[:16], [tuple(c) for c in local])
        self.assertEqual(out.images[1].table[16:], [(0, 0, 0)] * 240)

    def test_black_fill_finds_the_zero_entries_above_a_small_table(self):
        """The table of a 4-bit colour resolution is scaled to 8 bits in the output."""
        table = self.rng.integers(1, 16, (16, 3))
        image = self.rng.integers(0, 16, (2, 2)).astype(np.uint8)
        self.write_input((6, 6), [(2, 2, image, None, False)], table, resolution=4)
        self.assertOk(self.crop(0, 0, 5, 5, (0, 0, 0)))
        out = g.read_gif(self.target)
        expected = np.full((6, 6), 255, np.uint8)
        expected[2:4, 2:4] = image
        self.assertEqual(out.images[0].indices, expected.tobytes())
        self.assertEqual(out.table[:16], [tuple(int(v * 17) for v in c) for c in table])
        self.assertEqual(out.table[16:], [(0, 0, 0)] * 240)

    def test_output_onto_its_input_and_standard_streams(self):
        images = [(0, 0, self.rng.integers(0, 4, (4, 4)).astype(np.uint8), None, False)]
        self.write_input((4, 4), images, [(0, 0, 0), (255, 0, 0), (0, 255, 0), (0, 0, 255)])
        with open(self.source, "rb") as f:
            original = f.read()
        self.assertOk(self.crop(1, 1, 2, 2, (0, 0, 0), target=self.path("first.gif")))
        result = run("anim_crop", "-", 1, 1, 2, 2, 0, 0, 0, "-", input=original)
        self.assertOk(result)
        with open(self.path("first.gif"), "rb") as f:
            self.assertEqual(result.out, f.read())
        self.assertOk(self.crop(1, 1, 2, 2, (0, 0, 0), target=self.source))
        with open(self.source, "rb") as f:
            self.assertEqual(f.read(), result.out)
        self.assertNoTemporaries()

    def test_refusals(self):
        images = [(2, 0, np.zeros((3, 3), np.uint8), None, False)]
        self.write_input((5, 4), images, [(1, 1, 1)] * 2)
        self.assertUsage("anim_crop", USAGE, "a", 1, 2, 3, 4, 5, 6, 7)
        cases = (
            ((0, 0, 4, 3, (256, 0, 0)), "bad RGB value."),
            ((0, 0, 4, 3, (0, -1, 0)), "bad RGB value."),
            ((-1, 0, 4, 3, (0, 0, 0)), "bad image area."),
            ((0, -1, 4, 3, (0, 0, 0)), "bad image area."),
            ((0, 0, 5, 3, (0, 0, 0)), "bad image area."),
            ((3, 0, 2, 3, (0, 0, 0)), "bad image area."),
            ((0, 0, 4, 4, (0, 0, 0)), "bad image area."),
            ((0, 2, 4, 1, (0, 0, 0)), "bad image area."),
        )
        for args, message in cases:
            with self.subTest(args=args):
                self.assertFails(self.crop(*args), message)
        self.assertFails(self.crop(0, 0, 1, 1, (0, 0, 0), source=self.path("none.gif")),
                         "file not found.")
        self.assertFails(self.crop(0, 0, 1, 1, (0, 0, 0), target=self.path("no", "out.gif")),
                         "file not created.")
        self.write_input((4, 4), images, [(1, 1, 1)] * 2)  # the image reaches column 4
        self.assertFails(self.crop(0, 0, 1, 1, (0, 0, 0)), "bad image size.")
        with open(self.source, "wb") as f:
            f.write(b"GIF89b" + bytes(7))
        self.assertFails(self.crop(0, 0, 1, 1, (0, 0, 0)), "bad magic number.")
        self.assertEqual(sorted(os.listdir(self.dir)), ["in.gif"])


if __name__ == "__main__":
    unittest.main()
