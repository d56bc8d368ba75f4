"""anim_separate_frames: every image of a GIF in a file of its own, byte for byte, with the
input's header and global table and without its extensions; the read errors of each block."""

import os
import unittest

import numpy as np
from PIL import Image

from suite_test import SuiteCase, run
import suite_gif as g

USAGE = "usage : anim_separate_frames GIF file_name_format"


class AnimSeparateFrames(SuiteCase):
    def split(self, data, pattern="f%02d.gif"):
        with open(self.path("in.gif"), "wb") as f:
            f.write(data)
        return run("anim_separate_frames", self.path("in.gif"), self.path(pattern))

    def test_pillow_animation(self):
        rng = np.random.default_rng(3)
        frames = [Image.fromarray(rng.integers(0, 256, (12, 17)).astype(np.uint8), "P")
                  for _ in range(10)]
        for frame in frames:
            frame.putpalette(rng.integers(0, 256, 768).tolist())
        frames[0].save(self.path("in.gif"), save_all=True, append_images=frames[1:],
                       duration=70, loop=0)
        self.assertOk(run("anim_separate_frames", self.path("in.gif"), self.path("f%02d.gif")))
        with open(self.path("in.gif"), "rb") as f:
            source = f.read()
        head = source[:13 + (3 << ((source[10] & 7) + 1) if source[10] & 0x80 else 0)]
        with Image.open(self.path("in.gif")) as im:
            for i in range(10):
                im.seek(i)
                name = self.path("f%02d.gif" % i)
                screen, _, images = g.giftext_summary(name)
                self.assertEqual((screen, len(images)), ((17, 12), 1))
                with open(name, "rb") as f:
                    data = f.read()
                self.assertTrue(data.startswith(head))
                self.assertNotIn(b"NETSCAPE", data)
                self.assertEqual(data[len(head)], 0x2C)  # the image block right after the head
                self.assertIn(data[len(head):-1], source)
                with Image.open(name) as one:
                    self.assertEqual(getattr(one, "n_frames", 1), 1)
                    self.assertTrue(np.array_equal(np.array(one.convert("RGB")),
                                                   np.array(im.convert("RGB"))))
        self.assertEqual(len(os.listdir(self.dir)), 11)

    def test_blocks_copied_unchanged(self):
        """Local tables, interlace flags and odd sub-block sizes survive; extensions do not."""
        table = g.table_bytes([(i, 2 * i % 256, 255 - i) for i in range(4)])
        local = g.table_bytes([(7, 7, 7), (8, 8, 8)])
        first = g.image_block(3, 2, b"\x01\x80\x02\x00\x01\x00", 2, left=1, top=2, flags=0x40)
        second = g.image_block(1, 1, b"\x02\x44\x01\x00", 2, table=local)
        data = g.gif_bytes(9, 9, [b"!\xfe\x03abc\x00", first, b"!\xf9\x04\x01\x02\x03\x04\x00",
                                  second], table, version=b"87a")
        self.assertOk(self.split(data, "%d.gif"))
        for i, block in enumerate((first, second)):
            with open(self.path("%d.gif" % i), "rb") as f:
                self.assertEqual(f.read(), data[:13 + 12] + block + b";")

    def test_errors(self):
        table = g.table_bytes([(1, 2, 3), (4, 5, 6)])
        local = g.table_bytes([(1, 1, 1)] * 4)
        image = g.image_block(1, 1, b"\x02\x44\x01\x00", 2, table=local)
        good = g.gif_bytes(1, 1, [b"!\xfe\x02ab\x00", image], table)
        at_image = good.index(b",")
        cases = (
            (good[:12], "not a GIF file."),
            (b"GIF89b" + good[6:], "not a GIF file."),
            (good[:15], "global colormap read error."),
            (good[:-1], "unexpected end of file."),
            (good[:20], "extension function read error."),
            (good[:22], "extension data read error."),
            (good[:at_image + 5], "image descriptor read error."),
            (good[:at_image + 14], "local colormap read error."),
            (good[:at_image + 22], "code size read error."),
            (good[:at_image + 24], "raster data read error."),
            (good[:-2], "raster data read error."),
            (good[:-1] + b"\x00;", "unknown extension introducer."),
        )
        for data, message in cases:
            with self.subTest(message=message, size=len(data)):
                self.assertFails(self.split(data), message)
                written = ["f00.gif"] if data.startswith(good[:-1]) else []
                self.assertEqual(sorted(os.listdir(self.dir)), written + ["in.gif"])
                for name in written:
                    os.remove(self.path(name))

    def test_outputs_and_arguments(self):
        image = g.image_block(1, 1, b"\x02\x44\x01\x00", 2)
        data = g.gif_bytes(1, 1, [image, image, image])
        self.assertOk(self.split(data, "f%d.gif"))
        self.assertFails(run("anim_separate_frames", self.path("in.gif"),
                             self.path("none", "%d.gif")),
                         self.path("none", "0.gif") + " : GIF file not stored.")
        self.assertUsage("anim_separate_frames", USAGE, "a")
        self.assertFails(run("anim_separate_frames", self.path("no.gif"), "%d"),
                         "GIF file not open.")
        for pattern in ("same.gif", "%d-%d.gif", "%s", "%5.2f"):
            self.assertFails(run("anim_separate_frames", self.path("in.gif"), pattern),
                             "bad format.")
        result = run("anim_separate_frames", "-", self.path("s%%%03i"), input=data)
        self.assertOk(result)
        self.assertEqual(sorted(n for n in os.listdir(self.dir) if n.startswith("s")),
                         ["s%000", "s%001", "s%002"])
        self.assertNoTemporaries()


if __name__ == "__main__":
    unittest.main()
