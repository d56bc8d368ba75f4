"""anim_palette_edit: the global table listed and edited by colour rules,
checked with gifclrmp -s and Pillow; the bytes after the table unchanged; colour resolutions;
the refusals."""

import os
import unittest

import numpy as np
from PIL import Image

from suite_test import SuiteCase, run, tool
import suite_gif as g

USAGE = "usage : anim_palette_edit GIF\n        anim_palette_edit GIF CM_RGB GIF"


def gifclrmp(path):
    result = tool("gifclrmp", "-s", path)
    assert result.status == 0, result
    return [tuple(int(v) for v in line.split()[1:4]) for line in result.text.splitlines()
            if line.strip()]


class AnimPaletteEdit(SuiteCase):
    def setUp(self):
        super().setUp()
        self.rng = np.random.default_rng(4)
        self.gif = self.path("in.gif")
        self.out = self.path("out.gif")

    def write(self, table, resolution=8, tail=b""):
        image = g.encoded_image(3, 2, bytes([0, 1, 2, 3, 0, 1]))
        extension = b"!\xfe\x04note\x00"
        data = g.gif_bytes(3, 2, [extension, image], g.table_bytes(table), resolution) + tail
        with open(self.gif, "wb") as f:
            f.write(data)
        return data

    def rules(self, text):
        path = self.path("cm%d.txt" % len(os.listdir(self.dir)))
        with open(path, "w") as f:
            f.write(text)
        return path

    def listing(self, path):
        result = run("anim_palette_edit", path)
        self.assertOk(result)
        return [tuple(int(v) for v in line.split("\t")) for line in result.text.splitlines()]

    def test_listing_scales_by_the_colour_resolution(self):
        table = [tuple(int(v) for v in c) for c in self.rng.integers(0, 256, (16, 3))]
        self.write(table)
        self.assertEqual(self.listing(self.gif), [(i,) + c for i, c in enumerate(table)])
        self.assertEqual([c for c in gifclrmp(self.gif)], table)
        small = [(15, 0, 7), (1, 2, 3)] + [(0, 0, 0)] * 2
        self.write(small, resolution=4)
        self.assertEqual(self.listing(self.gif)[:2], [(0, 255, 0, 119), (1, 17, 34, 51)])
        # Pillow declares a colour resolution of 1 and writes 8-bit colours.
        colours = self.rng.integers(0, 256, (4, 3))
        image = Image.fromarray(np.array([[0, 1, 2, 3]], np.uint8), "P")
        image.putpalette(colours.flatten().tolist())
        image.save(self.path("pillow.gif"))
        self.assertEqual(self.listing(self.path("pillow.gif")),
                         [(i,) + tuple(int(v) for v in c) for i, c in enumerate(colours)])

    def test_rules_change_only_the_table(self):
        table = [tuple(int(v) for v in c) for c in self.rng.integers(0, 256, (16, 3))]
        data = self.write(table, tail=b"after the trailer")
        rule_file = self.rules("0 255 255 255\n1-3 0 0 0\n200 1 2 3\n5- 9\n,7,, 10 20 30\n\n8 1 1 1\n")
        self.assertOk(run("anim_palette_edit", self.gif, rule_file, self.out))
        expected = [(255, 255, 255)] + [(0, 0, 0)] * 3 + [table[4]] + [(9, 9, 9)] * 2 + \
            [(10, 20, 30)] + [(9, 9, 9)] * 8
        self.assertEqual(gifclrmp(self.out), expected)
        with open(self.out, "rb") as f:
            edited = f.read()
        self.assertEqual(len(edited), len(data))
        self.assertEqual(edited[:13], data[:13])
        self.assertEqual(edited[13 + 48:], data[13 + 48:])
        with Image.open(self.out) as im:
            self.assertEqual(np.array(im.convert("RGB"))[0, 1].tolist(), [0, 0, 0])

    def test_resolution_in_stored_values_and_in_place_edit(self):
        """At 4 bits a rule value 255 is stored as 15 and 128 as 8; editing onto the input
        replaces it whole; the standard streams work as input and output."""
        data = self.write([(1, 2, 3)] * 16, resolution=4)
        rule_file = self.rules("0-1 255 128 0\n")
        self.assertOk(run("anim_palette_edit", self.gif, rule_file, self.gif))
        with open(self.gif, "rb") as f:
            edited = f.read()
        self.assertEqual(edited[13:19], bytes([15, 8, 0, 15, 8, 0]))
        self.assertEqual(edited[19:], data[19:])
        self.assertNoTemporaries()
        result = run("anim_palette_edit", "-", rule_file, "-", input=data)
        self.assertOk(result)
        self.assertEqual(result.out, edited)
        result = run("anim_palette_edit", self.gif, "-", "-", input="2 0 0 0\n")
        self.assertOk(result)
        self.assertEqual(result.out[19:22], bytes(3))

    def test_refusals(self):
        data = self.write([(1, 2, 3)] * 4)
        good = self.rules("0 1 2 3\n")
        self.assertUsage("anim_palette_edit", USAGE)
        self.assertUsage("anim_palette_edit", USAGE, self.gif, good)
        cases = (
            ((self.path("none.gif"),), "GIF file not found."),
            ((self.path("none.gif"), good, self.out), "GIF file not found."),
            ((self.rules("300 1 2 3\n"),), "not a GIF file."),
            (("-", "-", self.out), "file read confliction."),
            ((self.gif, self.path("none.txt"), self.out), "no colormap file."),
            ((self.gif, self.rules("300 1 2 3\n"), self.out), "bad range list."),
            ((self.gif, self.rules("7 1 2\n"), self.out), "bad color specification."),
            ((self.gif, self.rules("7 1 2 256\n"), self.out), "bad R, G and/or B value."),
            ((self.gif, good, self.path("no", "out.gif")), "GIF file not stored."),
            ((self.gif, good, "/dev/full"), "data write error."),
        )
        for args, message in cases:
            with self.subTest(message=message):
                self.assertFails(run("anim_palette_edit", *args, input=data), message)
        for content, message in ((data[:12], "not a GIF file."), (b"GIF87a" + data[6:10] +
                                 b"\x70" + data[11:], "no global colormap."),
                                 (data[:20], "global colormap read error.")):
            with open(self.gif, "wb") as f:
                f.write(content)
            self.assertFails(run("anim_palette_edit", self.gif), message)
        self.assertFalse(os.path.exists(self.out))


if __name__ == "__main__":
    unittest.main()
