"""anim_assemble: images of several GIFs joined, centred, with shared or local tables, delay
and loop blocks; checked with gifsicle --info, giftext, gifclrmp and Pillow; the name lists,
the argument checks and the read errors with their subjects."""

import os
import re
import unittest

import numpy as np
from PIL import Image

from suite_test import SuiteCase, run, tool
import suite_gif as g

USAGE = "usage : anim_assemble directory nameFile delayTime repeatCount GIF"


def gifsicle_info(path):
    result = tool("gifsicle", "--info", path)
    assert result.status == 0, result
    text = result.text
    images = [(int(w), int(h), int(x or 0), int(y or 0)) for w, h, x, y in
              re.findall(r"\+ image #\d+ (\d+)x(\d+)(?: at (\d+),(\d+))?", text)]
    delays = re.findall(r"delay ([\d.]+)s", text)
    loop = re.search(r"loop (forever|count \d+)", text)
    return text, images, delays, loop.group(1) if loop else None


def colormap(path, image=None):
    """The global table as gifclrmp -s lists it, or image n's local table (1 for the first)
    as giftext -c dumps it."""
    if image is None:
        result = tool("gifclrmp", "-s", path)
        assert result.status == 0, result
        return [tuple(int(v) for v in line.split()[1:4]) for line in result.text.splitlines()
                if line.strip()]
    result = tool("giftext", "-c", path)
    assert result.status == 0, result
    part = result.text.split("Image #%d:" % image)[1].split("Image #")[0]
    assert "Image Has Color Map" in part, part
    return [tuple(int(v, 16) for v in entry) for entry in
            re.findall(r"\d+: ([0-9a-f]{2})h ([0-9a-f]{2})h ([0-9a-f]{2})h", part)]


class AnimAssemble(SuiteCase):
    def setUp(self):
        super().setUp()
        self.rng = np.random.default_rng(21)
        self.gifs = self.path("gifs")
        os.mkdir(self.gifs)
        self.out = self.path("out.gif")

    def gif(self, name, width, height, table, packed=7, extra=(), resolution=8):
        """A one-image GIF with a global table and an image without a local one whose packed
        byte is `packed`; returns its indices."""
        indices = self.rng.integers(0, len(table), (height, width)).astype(np.uint8)
        blocks = list(extra) + [g.encoded_image(width, height, indices.tobytes(), flags=packed)]
        with open(os.path.join(self.gifs, name), "wb") as f:
            f.write(g.gif_bytes(width, height, blocks, g.table_bytes(table), resolution))
        return indices

    def assemble(self, name_file="-", delay=0, repeat=0, output=None, directory=None):
        return run("anim_assemble", directory or self.gifs, name_file, delay, repeat,
                   output or self.out)

    def assertFramesShow(self, expected_rgb):
        with Image.open(self.out) as im:
            self.assertEqual(im.n_frames, len(expected_rgb))
            for i, rgb in enumerate(expected_rgb):
                im.seek(i)
                left, top, right, bottom = im.dispose_extent
                self.assertTrue(np.array_equal(np.array(im.convert("RGB"))[top:bottom, left:right],
                                               rgb), i)

    def test_one_shared_table(self):
        table = self.rng.integers(0, 256, (256, 3))
        frames = [self.gif(n, 30, 20, table, extra=[b"!\xfe\x01x\x00"]) for n in
                  ("a.gif", "b.gif", "c.gif")]
        self.assertOk(self.assemble())
        text, images, delays, loop = gifsicle_info(self.out)
        self.assertIn("global color table [256]", text)
        self.assertEqual((images, delays, loop), ([(30, 20, 0, 0)] * 3, [], None))
        self.assertEqual(colormap(self.out), [tuple(c) for c in table])
        self.assertEqual([i[4] for i in g.giftext_summary(self.out)[2]], [False] * 3)
        with open(self.out, "rb") as f:
            data = f.read()
        self.assertEqual((data[:6], data[10]), (b"GIF87a", 0xF7))
        self.assertNotIn(b"!", data[13 + 768:data.index(b",", 13 + 768)])  # comments dropped
        self.assertFramesShow([np.array(table, np.uint8)[f] for f in frames])

    def test_different_tables_sizes_delay_and_loop(self):
        tables = [self.rng.integers(0, 256, (256, 3)), self.rng.integers(0, 256, (256, 3))]
        first = self.gif("a.gif", 100, 50, tables[0])
        second = self.gif("b.gif", 80, 60, tables[1])
        for delay, repeat, version, loop in ((10, 0, b"GIF89a", None), (0, 0, b"GIF87a", None),
                                             (0, 3, b"GIF89a", "count 3"),
                                             (7, 65536, b"GIF89a", "forever")):
            with self.subTest(delay=delay, repeat=repeat):
                self.assertOk(self.assemble("-a.gif b.gif", delay, repeat))
                text, images, delays, found_loop = gifsicle_info(self.out)
                self.assertEqual(images, [(100, 50, 0, 5), (80, 60, 10, 0)])
                self.assertNotIn("global color table", text)
                self.assertEqual(found_loop, loop)
                with open(self.out, "rb") as f:
                    data = f.read()
                self.assertEqual((data[:6], data[6:11]), (version, b"\x64\x00\x3c\x00\x77"))
                # A delay block after each image, none before the first.
                blocks = b"!\xf9\x04\x00" + bytes([delay, 0, 0, 0])
                self.assertEqual(data.count(blocks) if delay else data.count(b"!\xf9"),
                                 2 if delay else 0)
                self.assertEqual(data.index(b","), 13 + (19 if repeat else 0))
                for i, table in enumerate(tables):
                    self.assertEqual(colormap(self.out, i + 1),
                                     [tuple(c) for c in table])
                self.assertFramesShow([np.array(tables[0], np.uint8)[first],
                                       np.array(tables[1], np.uint8)[second]])

    def test_images_with_size_code_zero_use_their_files_table(self):
        """Images without a local table whose descriptor says 2 entries (as many encoders
        write) keep all the colours of their file's 16-entry table, shared or not; a file
        of colour resolution 1 with 8-bit colours keeps them too."""
        table = self.rng.integers(0, 256, (16, 3))
        one = self.gif("a.gif", 5, 4, table, packed=0, resolution=1)
        two = self.gif("b.gif", 5, 4, table, packed=0)
        self.assertOk(self.assemble())
        self.assertEqual(colormap(self.out), [tuple(c) for c in table])
        self.assertFramesShow([np.array(table, np.uint8)[one], np.array(table, np.uint8)[two]])
        other = self.rng.integers(0, 256, (16, 3))
        self.gif("c.gif", 3, 3, other, packed=0x40)  # the interlace flag is kept
        self.assertOk(self.assemble())
        self.assertEqual(colormap(self.out, 3), [tuple(c) for c in other])
        with open(self.out, "rb") as f:
            data = f.read()
        self.assertEqual(data[13:23], b",\x00\x00\x00\x00\x05\x00\x04\x00\x83")
        self.assertEqual(data.count(b",\x01\x00\x00\x00\x03\x00\x03\x00\xc3"), 1)

    def test_name_lists(self):
        table = [(0, 0, 0), (255, 255, 255)]
        for name, width in (("frame10.gif", 10), ("frame2.gif", 2), ("title.gif", 5)):
            self.gif(name, width, 1, table)
        with open(self.path("names.txt"), "w") as f:
            f.write("frame10.gif title.gif\r\n\n  frame2.gif\n")
        for name_file, widths in ((self.path("names.txt"), [10, 5, 2]), ("--n", [5, 2, 10]),
                                  ("--nr", [10, 2, 5]), ("-", [10, 2, 5]), ("--r", [5, 2, 10]),
                                  ("-title.gif  frame2.gif", [5, 2])):
            with self.subTest(name_file=name_file):
                self.assertOk(self.assemble(name_file))
                self.assertEqual([i[0] for i in gifsicle_info(self.out)[1]], widths)

    def test_rerun_with_the_output_in_the_listed_directory(self):
        table = self.rng.integers(0, 256, (256, 3))
        frames = [self.gif(n, 4, 3, table) for n in ("a.gif", "b.gif")]
        inside = os.path.join(self.gifs, "z.gif")
        self.assertOk(self.assemble(output=inside))
        self.assertOk(self.assemble(output=inside))
        self.assertEqual(len(gifsicle_info(inside)[1]), 4)
        self.out = inside
        self.assertFramesShow([np.array(table, np.uint8)[f] for f in frames * 2])
        self.assertNoTemporaries(self.gifs)

    def test_failures(self):
        table = [(1, 2, 3), (4, 5, 6)]
        self.gif("a.gif", 2, 2, table)
        a = os.path.join(self.gifs, "a.gif")
        with open(a, "rb") as f:
            good = f.read()
        self.assertUsage("anim_assemble", USAGE, self.gifs, "-", 0, 0)
        arguments = (
            (("-", 65536, 0), "65536 : bad delay time."),
            (("-", "x", 0), "x : bad delay time."),
            (("-", 0, 65537), "65537 : bad repeat count."),
            ((self.path("none.txt"), 0, 0), self.path("none.txt") + " : name file not found."),
            ((self.gifs, 0, 0), self.gifs + " : name file not found."),
            (("-  ", 0, 0), "   : no image file name."),
            (("--x", 0, 0), "-x : unknown sorting option."),
            (("-b.gif", 0, 0), os.path.join(self.gifs, "b.gif") + " : GIF file not found."),
        )
        for (name_file, delay, repeat), message in arguments:
            with self.subTest(message=message):
                self.assertFails(self.assemble(name_file, delay, repeat), message)
        self.assertFails(self.assemble(directory=self.path("nodir")),
                         self.path("nodir") + " : directory not found.")
        empty = self.path("empty")
        os.mkdir(empty)
        self.assertFails(self.assemble(directory=empty), empty + " : no image file name.")
        self.assertFails(self.assemble(output=self.path("no", "x.gif")),
                         self.path("no", "x.gif") + " : file not open.")
        at_image = good.index(b",", 13 + 6)
        broken = (
            (b"GIF87b" + good[6:], "not a GIF file."),
            (good[:10], "unexpected end of file."),
            (good[:16], "colormap read error."),
            (good[:at_image] + b"\x07" + good[at_image:], "unknown extension introducer."),
            (good[:at_image + 9], "unexpected end of file."),
            (good[:-1], "unexpected end of file."),
        )
        for data, message in broken:
            with self.subTest(message=message):
                with open(a, "wb") as f:
                    f.write(data)
                self.assertFails(self.assemble(), a + " : " + message)
        local = g.gif_bytes(2, 2, [g.image_block(2, 2, b"\x00", table=g.table_bytes(table))[:14]])
        with open(a, "wb") as f:
            f.write(local)
        self.assertFails(self.assemble(), a + " : colormap read error.")
        self.assertFalse(os.path.exists(self.out))


if __name__ == "__main__":
    unittest.main()
