"""anim_decode_frames and the strict GIF reader under it: decoded indices and colour maps
against Pillow for encoder-written and hand-built files (interlaced heights, local, global
and missing tables, extension blocks, colour resolutions), the LZW edge streams with their
messages, warnings and statuses, and the refusals."""

import os
import unittest

import numpy as np
from PIL import Image

from suite_test import SuiteCase, run
import suite_gif as g

USAGE = "usage : anim_decode_frames GIF file_name_format"


def interlace_order(height):
    return (list(range(0, height, 8)) + list(range(4, height, 8)) + list(range(2, height, 4)) +
            list(range(1, height, 2)))


def tiff_frame(path):
    with Image.open(path) as im:
        return np.array(im), im.getpalette(rawmode="RGB"), im.mode


class AnimDecodeFrames(SuiteCase):
    def setUp(self):
        super().setUp()
        self.rng = np.random.default_rng(5)

    def decode(self, data, pattern="f%d.tif"):
        gif = self.path("in.gif")
        with open(gif, "wb") as f:
            f.write(data)
        return run("anim_decode_frames", gif, self.path(pattern))

    def assertFramesMatchPillow(self, count):
        """Every frame's TIFF holds Pillow's indices, and its map the colours Pillow shows."""
        with Image.open(self.path("in.gif")) as im:
            self.assertEqual(getattr(im, "n_frames", 1), count)
            for i in range(count):
                im.seek(i)
                indices, palette, mode = tiff_frame(self.path("f%d.tif" % i))
                self.assertEqual(mode, "P")
                left, top, right, bottom = im.dispose_extent  # this frame's own image
                expected = np.array(im.convert("RGB"))[top:bottom, left:right]
                table = np.array(palette, np.uint8).reshape(-1, 3)
                self.assertTrue(np.array_equal(table[indices], expected), "frame %d" % i)
        self.assertFalse(os.path.exists(self.path("f%d.tif" % count)))

    def test_pillow_animations(self):
        """Pillow's files: colour resolution 1 with 8-bit colours, global and local tables,
        graphic control and application extensions, tables of 2 to 256 entries."""
        for colours, interlace in ((256, False), (16, True), (2, False), (5, True)):
            with self.subTest(colours=colours):
                frames = []
                for k in range(3):
                    image = Image.fromarray(self.rng.integers(0, colours, (23, 41)).astype(np.uint8), "P")
                    image.putpalette(self.rng.integers(0, 256, 3 * colours).tolist())
                    frames.append(image)
                frames[0].save(self.path("in.gif"), save_all=True, append_images=frames[1:],
                               duration=40, loop=0, interlace=interlace)
                self.assertOk(run("anim_decode_frames", self.path("in.gif"), self.path("f%d.tif")))
                self.assertFramesMatchPillow(3)
                with open(self.path("in.gif"), "rb") as f:
                    entries = 2 << (f.read(11)[10] & 7)  # the global table's size
                with Image.open(self.path("f0.tif")) as im:
                    bits = im.tag_v2[258][0]
                self.assertEqual(bits, {2: 1, 4: 2, 8: 4, 16: 4}.get(entries, 8))

    def test_interlaced_heights_and_tables(self):
        """Hand-built interlaced images of heights 1 to 17 beside plain ones, with a global
        table, a local table, an extension of every kind and a stray byte between blocks."""
        global_table = g.table_bytes(self.rng.integers(0, 256, (256, 3)))
        blocks = [b"!\xfe\x05hello\x00", b"!\xf9\x04\x00\x0a\x00\x00\x00",
                  b"!\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"]
        images = []
        for height in list(range(1, 18)) + [2, 5]:
            image = self.rng.integers(0, 256, (height, 7)).astype(np.uint8)
            interlaced = height != 2 or len(images) < 17
            order = interlace_order(height) if interlaced else range(height)
            local = g.table_bytes(self.rng.integers(0, 256, (16, 3))) if height % 3 == 0 else None
            if local:
                image %= 16
            indices = b"".join(image[r].tobytes() for r in order)
            blocks.append(g.encoded_image(7, height, indices, flags=0x40 if interlaced else 0,
                                          table=local))
            blocks.append(b"\x07\x02ab\x00")  # not an introducer: a run of sub-blocks follows
            images.append(image)
        self.assertOk(self.decode(g.gif_bytes(7, 17, blocks, global_table)))
        for i, image in enumerate(images):
            indices, _, _ = tiff_frame(self.path("f%d.tif" % i))
            self.assertTrue(np.array_equal(indices, image), "image %d" % i)
        self.assertFramesMatchPillow(len(images))

    def test_colour_resolution_scaling(self):
        """Tables within their declared resolution are scaled from it to 16 bits; a table
        holding larger bytes is read as 8-bit values."""
        image = g.encoded_image(4, 1, bytes([0, 1, 2, 3]), code_size=2)
        for resolution, colours, expected in (
                (8, [(0, 1, 2), (127, 128, 255), (3, 4, 5), (6, 7, 8)],
                 lambda b: b * 257),
                (4, [(0, 1, 2), (13, 14, 15), (3, 4, 5), (6, 7, 8)],
                 lambda b: int(b * 65535 / 15 + 0.5)),
                (1, [(0, 1, 1), (1, 0, 1), (0, 0, 0), (1, 1, 1)], lambda b: b * 65535),
                (1, [(0, 1, 2), (200, 100, 50), (255, 254, 3), (6, 7, 8)],
                 lambda b: b * 257)):
            with self.subTest(resolution=resolution, colours=colours):
                self.assertOk(self.decode(g.gif_bytes(4, 1, [image], g.table_bytes(colours),
                                                      resolution)))
                with Image.open(self.path("f0.tif")) as im:
                    tags = im.tag_v2
                    self.assertEqual(tags[258], (2,))
                    colormap = tags[320]
                flat = [expected(c[k]) for k in range(3) for c in colours]
                self.assertEqual(list(colormap), flat)

    def test_no_tables_gives_the_grey_ramp(self):
        data = g.gif_bytes(3, 2, [g.encoded_image(3, 2, bytes([0, 9, 255, 128, 7, 1]))])
        self.assertOk(self.decode(data, "grey%02d.tif"))
        indices, palette, _ = tiff_frame(self.path("grey00.tif"))
        self.assertEqual(indices.tolist(), [[0, 9, 255], [128, 7, 1]])
        self.assertEqual(palette, [v for i in range(256) for v in (i, i, i)])

    def test_indices_beyond_the_table_are_masked(self):
        """A 2-entry table and indices up to 3: the 1-bit TIFF holds their low bit."""
        table = g.table_bytes([(10, 20, 30), (40, 50, 60)])
        data = g.gif_bytes(4, 1, [g.encoded_image(4, 1, bytes([0, 1, 2, 3]), code_size=2)], table)
        self.assertOk(self.decode(data))
        indices, _, _ = tiff_frame(self.path("f0.tif"))
        self.assertEqual(indices.tolist(), [[0, 1, 0, 1]])

    def lzw_image(self, codes, widths=None, width=None, code_size=8, tail=b""):
        pixels = width if width is not None else 0
        data = g.sub_blocks(g.pack_lsb(codes, widths or g.code_widths(codes, code_size)) + tail)
        return g.gif_bytes(pixels, 1, [g.image_block(pixels, 1, data, code_size)])

    def test_lzw_edge_streams(self):
        """Each stream: (codes, widths or None, image width, extra bytes, status, stderr)."""
        clear, end = 256, 257
        long_run = bytes(self.rng.integers(0, 256, 6000).astype(np.uint8))
        no_clear = g.lzw_codes(long_run, clear_when_full=False)
        standard = g.lzw_codes(long_run)
        six_zeros = [clear, 0, 258, 259, end]  # strings of 1, 2 and 3 zeros
        narrow = g.code_widths(six_zeros)
        cases = {
            "no leading clear code": (six_zeros[1:], None, 6, b"", 0, ""),
            "table refilled after clear codes": (standard, None, 6000, b"", 0, ""),
            "full table without clear": (no_clear, None, 6000, b"", 1, "missing clear code.\n"),
            "surplus byte": (six_zeros, None, 6, b"\x00", 0, "too many codes (warning).\n"),
            "end code one bit narrower": (six_zeros, narrow[:-1] + [8], 6, b"", 0, ""),
            "no end code": (six_zeros[:-1], None, 6, b"", 0, "missing end of code (warning).\n"),
            "wrong final code": (six_zeros[:-1] + [5], None, 6, b"", 0,
                                 "missing end of code (warning).\n"),
            "data remains": (six_zeros, None, 5, b"", 0, "data remains (warning).\n"),
            "end code too early": (six_zeros, None, 7, b"", 1, "unexpected end of code.\n"),
            "code above clear after clear": (
                [clear, 258, end], None, 2, b"", 1, "bad code after clear code.\n"),
            "code beyond the table": ([clear, 0, 259, end], None, 4, b"", 1, "bad code.\n"),
            "data ends before the pixels": ([clear, 0], None, 9, b"", 1, "missing data block.\n"),
        }
        for name, (codes, widths, width, tail, status, err) in cases.items():
            with self.subTest(name):
                result = self.decode(self.lzw_image(codes, widths, width, tail=tail))
                self.assertEqual((result.status, result.err), (status, err), name)
                self.assertEqual(os.path.exists(self.path("f0.tif")), status == 0, name)
                if status == 0:
                    indices, _, _ = tiff_frame(self.path("f0.tif"))
                    source = long_run if width == 6000 else bytes(width)
                    self.assertEqual(indices.tobytes(), source[:width])
                    os.remove(self.path("f0.tif"))

    def test_structural_errors(self):
        good = g.gif_bytes(2, 1, [g.encoded_image(2, 1, b"\x01\x02")], g.table_bytes([(1, 2, 3)] * 4))
        cut_block = good[:good.index(b",") + 11] + b"\x09\x00"  # sub-block says 9, file ends
        cases = (
            (b"GIF88a" + good[6:], "bad magic number."),
            (good[:11], "byte read error."),
            (good[:20], "byte read error."),
            (good[:-1], "byte read error."),
            (good[:-3], "data block read error."),
            (cut_block, "data block read error."),
            (g.gif_bytes(2, 1, [g.image_block(2, 1, b"\x00", 1)]), "bad code size."),
            (g.gif_bytes(2, 1, [g.image_block(2, 1, b"\x00", 9)]), "bad code size."),
        )
        for data, message in cases:
            with self.subTest(message=message, size=len(data)):
                self.assertFails(self.decode(data), message)

    def test_reports_in_file_order(self):
        """Warnings and the first failure come in file order, with the images before the
        failure written and none after it, however many images there are."""
        clear, end = 256, 257
        surplus = g.image_block(2, 1, g.sub_blocks(g.pack_lsb([clear, 1, 2, end], [9] * 4) + b"\0"))
        narrow_end = g.image_block(2, 1, g.sub_blocks(g.pack_lsb([clear, 1, 2], [9] * 3)))
        bad = g.image_block(2, 1, g.sub_blocks(g.pack_lsb([clear, 1, 300, end], [9] * 4)))
        good = g.encoded_image(2, 1, b"\x01\x02")
        blocks = [good] * 40 + [surplus, narrow_end, bad] + [good] * 40
        result = self.decode(g.gif_bytes(2, 1, blocks))
        self.assertFails(result, "too many codes (warning).\nmissing end of code (warning).\n"
                                 "bad code.")
        self.assertEqual(sorted(os.listdir(self.dir)),
                         sorted(["in.gif"] + ["f%d.tif" % i for i in range(42)]))

    def test_images_before_an_error_stay_written(self):
        image = g.encoded_image(2, 1, b"\x01\x02")
        data = g.gif_bytes(2, 1, [image, image, image[:5]])[:-1]
        result = self.decode(data, "img%02d.tif")
        self.assertFails(result, "byte read error.")
        self.assertEqual(sorted(os.listdir(self.dir)), ["img00.tif", "img01.tif", "in.gif"])

    def test_arguments(self):
        data = g.gif_bytes(2, 1, [g.encoded_image(2, 1, b"\x01\x02")])
        with open(self.path("in.gif"), "wb") as f:
            f.write(data)
        self.assertUsage("anim_decode_frames", USAGE)
        self.assertUsage("anim_decode_frames", USAGE, "a", "b", "c")
        self.assertFails(run("anim_decode_frames", self.path("none.gif"), "x%d.tif"),
                         "file not found.")
        for pattern in ("plain.tif", "%d%d.tif", "%s.tif", "%ld.tif", "%*d.tif", "%n", "a%"):
            with self.subTest(pattern=pattern):
                self.assertFails(run("anim_decode_frames", self.path("in.gif"),
                                     self.path(pattern)), "bad format.")
        self.assertFails(run("anim_decode_frames", self.path("in.gif"), "x" * 1020 + "%04d"),
                         "too long file name.")
        self.assertEqual(os.listdir(self.dir), ["in.gif"])
        result = run("anim_decode_frames", "-", self.path("%%%+05d.tif"), input=data)
        self.assertOk(result)
        self.assertEqual(result.out + result.err.encode(), b"")
        self.assertTrue(os.path.exists(self.path("%+0000.tif")))


if __name__ == "__main__":
    unittest.main()
