"""The GIF header and image writers, checked with a strict LZW reader, Pillow, giftext and
gif2rgb: index images of many shapes with and without tables, the code widths around every
growth and table restart, images that end with a full table, sub-block boundaries, and the
failures of the checked and unchecked forms."""

import unittest

import numpy as np

from suite_test import SuiteCase, run
import suite_gif


def lzw_model(pixels):
    """A plain LZW encoder that follows the writers' rules for growth and restart. Yields,
    after each pixel, (next free code, code size, bits the image data would take if it ended
    there: the codes so far, the last string's code and the end code, width of that end code
    as a decoder reads it)."""
    table = {}
    nxt, size, prefix, bits = 258, 9, None, 9  # the clear code is already out
    for c in pixels:
        c = int(c)
        if prefix is None:
            prefix = c
        elif (prefix, c) in table:
            prefix = table[(prefix, c)]
        else:
            bits += size
            if nxt == 4096:
                bits += size
                table, nxt, size = {}, 258, 9
            else:
                table[(prefix, c)] = nxt
                if nxt == 1 << size:
                    size += 1
                nxt += 1
            prefix = c
        end_size = size + 1 if nxt == 1 << size else size
        yield nxt, size, bits + size + end_size, min(end_size, 12)


class IndexImages(SuiteCase):
    def write(self, name, indices, form="plain", table=None, where="none", left=0, top=0):
        h, w = indices.shape
        data = indices.astype(np.uint8).tobytes()
        if table is not None:
            data += bytes(table[:, 0]) + bytes(table[:, 1]) + bytes(table[:, 2])
        path = self.path(name)
        self.assertOk(run("gif_probe", "index", path, form, w, h, where, left, top, input=data))
        with open(path, "rb") as f:
            return path, f.read()

    def check_structure(self, gif, image, indices):
        self.assertEqual(image.indices, indices.astype(np.uint8).tobytes())
        self.assertEqual(image.code_size, 8)
        self.assertEqual(image.codes[0], (256, 9))
        self.assertEqual(image.codes.count((257, image.codes[-1][1])), 1)
        self.assertTrue(all(n == 255 for n in image.blocks[:-1]), image.blocks)
        self.assertLess(image.leftover_bits, 8)

    def test_decoders_agree(self):
        rng = np.random.default_rng(12)
        ramp = np.arange(256, dtype=np.uint8)
        table = np.stack([ramp, 255 - ramp, (ramp * 7) & 255], axis=1).astype(np.uint8)
        smooth = (np.add.outer(np.arange(40), np.arange(1000)) // 9 % 256).astype(np.uint8)
        cases = [
            ("one", np.array([[5]]), "plain", "global", 0, 0),
            ("small", rng.integers(0, 256, (5, 3)), "checked", "global", 0, 0),
            ("local", rng.integers(0, 256, (200, 300)), "checked", "local", 0, 0),
            ("runs", smooth, "plain", "global", 0, 0),
            ("placed", rng.integers(0, 4, (17, 33)), "plain", "local", 7, 3),
            ("column", rng.integers(0, 256, (70, 1)), "checked", "local", 0, 0),
        ]
        for name, indices, form, where, left, top in cases:
            with self.subTest(name):
                path, data = self.write(name + ".gif", indices, form, table, where, left, top)
                other = "checked" if form == "plain" else "plain"
                self.assertEqual(self.write("other.gif", indices, other, table, where, left,
                                            top)[1], data, "both forms write the same bytes")
                h, w = indices.shape
                gif = suite_gif.parse_gif(data)
                self.assertEqual((gif.signature, gif.width, gif.height), (b"GIF87a", left + w, top + h))
                self.assertEqual((gif.flags, gif.background, gif.aspect),
                                 (0xF7 if where == "global" else 0x77, 0, 0))
                image = gif.images[0]
                self.assertEqual((image.left, image.top, image.width, image.height, image.flags),
                                 (left, top, w, h, 0x87 if where == "local" else 0x07))
                self.assertEqual(gif.table or image.table, [tuple(t) for t in table])
                self.check_structure(gif, image, indices)

                screen, has_global, images = suite_gif.giftext_summary(path)
                self.assertEqual((screen, has_global), ((left + w, top + h), where == "global"))
                self.assertEqual(images, [(left, top, w, h, where == "local")])

                (pil_indices, palette, rgb), = suite_gif.pillow_frames(path)
                self.assertEqual(palette[:768], table.flatten().tolist())
                self.assertTrue(np.array_equal(pil_indices[top:, left:], indices))
                self.assertTrue(np.array_equal(rgb[top:, left:], table[indices]))
                screen_rgb = suite_gif.gif2rgb_screen(path)
                self.assertTrue(np.array_equal(screen_rgb[top:, left:], table[indices]))

    def test_header_and_image_without_tables(self):
        _, data = self.write("bare.gif", np.zeros((2, 3)), "checked")
        self.assertEqual(data[:13], b"GIF87a\x03\x00\x02\x00\x77\x00\x00")
        self.assertEqual(data[13:24], b",\x00\x00\x00\x00\x03\x00\x02\x00\x07\x08")
        (indices, _, _), = suite_gif.pillow_frames(self.path("bare.gif"))
        self.assertTrue(np.array_equal(indices, np.zeros((2, 3))))
        # An empty image holds the clear and the end code only.
        for w, h in ((0, 0), (4, 0), (0, 4)):
            _, data = self.write("empty.gif", np.zeros((h, w)))
            self.assertEqual(data[13:], b",\0\0\0\0" + bytes([w, 0, h, 0]) + b"\x07\x08\x03\x00\x03\x02\x00;")

    def test_code_widths_and_table_restarts(self):
        pixels = np.random.default_rng(3).integers(0, 256, (1, 12000))
        path, data = self.write("wide.gif", pixels)
        image = suite_gif.parse_gif(data).images[0]
        self.check_structure(None, image, pixels)
        codes = image.codes
        clears = [i for i, (code, _) in enumerate(codes) if code == 256]
        self.assertGreaterEqual(len(clears), 3)
        for start, stop in zip(clears, clears[1:]):
            widths = [w for _, w in codes[start + 1: stop]]
            # 255 codes of 9 bits, 512 of 10, 1024 of 11, then 12 bits up to the restart:
            # the prefix written when the 3839th string is new, and the clear code after it.
            self.assertEqual(widths, [9] * 255 + [10] * 512 + [11] * 1024 + [12] * 2048)
            self.assertEqual(codes[stop][1], 12)
            self.assertEqual(codes[stop + 1][1], 9)
        self.assertTrue(np.array_equal(suite_gif.pillow_frames(path)[0][0], pixels))

    def test_images_ending_at_a_growth_or_a_full_table(self):
        pixels = np.random.default_rng(5).integers(0, 256, 5000)
        states = list(lzw_model(pixels))
        full = next(i for i, state in enumerate(states) if state[0] == 4096) + 1
        grow = next(i for i, state in enumerate(states) if state[:2] == (512, 9)) + 1
        self.assertEqual(states[grow - 1][3], 10)  # the end code one bit wider
        table = np.stack([np.arange(256)] * 3, axis=1).astype(np.uint8)
        for length in (full, full + 1, full + 2, grow):
            with self.subTest(length=length):
                indices = pixels[:length].reshape(1, length)
                path, data = self.write("end.gif", indices, "plain", table, "global")
                image = suite_gif.parse_gif(data).images[0]
                self.assertEqual(image.indices, indices.astype(np.uint8).tobytes())
                self.assertEqual(image.codes[-1], (257, states[length - 1][3]))
                self.assertEqual(sum(image.blocks), (states[length - 1][2] + 7) // 8)
                self.assertTrue(np.array_equal(suite_gif.pillow_frames(path)[0][0], indices))
                self.assertTrue(np.array_equal(suite_gif.gif2rgb_screen(path)[..., 0], indices))

    def test_sub_block_boundaries(self):
        pixels = np.random.default_rng(9).integers(0, 256, 2000)
        sizes = [(state[2] + 7) // 8 for state in lzw_model(pixels)]
        for data_bytes, blocks in ((255, [255]), (256, [255, 1]), (510, [255, 255])):
            with self.subTest(data_bytes):
                length = sizes.index(data_bytes) + 1
                indices = pixels[:length].reshape(1, length)
                path, data = self.write("blocks.gif", indices)
                image = suite_gif.parse_gif(data).images[0]
                self.assertEqual(image.blocks, blocks)
                self.assertEqual(data[-2:], b"\x00;")
                self.assertTrue(np.array_equal(suite_gif.pillow_frames(path)[0][0], indices))

    def test_encoder_steps_write_the_same_image(self):
        pixels = np.random.default_rng(1).integers(0, 16, (30, 70)).astype(np.uint8)
        _, whole = self.write("whole.gif", pixels)
        steps = self.path("steps.gif")
        for form in ("plain", "checked"):
            self.assertOk(run("gif_probe", "steps", steps, form, 70, 30, input=pixels.tobytes()))
            with open(steps, "rb") as f:
                self.assertEqual(f.read(), whole, form)

    def test_failures(self):
        for form in ("plain", "checked"):
            with self.subTest(form):
                # Fields above 65535 are refused, not stored truncated.
                self.assertFails(run("gif_probe", "index", self.path("w.gif"), form, 70000, 1,
                                     "none", input=bytes(70000)), "byte write error.")
                self.assertFails(run("gif_probe", "index", self.path("l.gif"), form, 1, 1,
                                     "none", 65536, 0, input=b"\0"), "byte write error.")
                # The checked form tests every write; the unchecked one fails when the file is
                # closed. A small file fails only there, in both forms.
                big = np.random.default_rng(2).integers(0, 256, 100000).astype(np.uint8)
                result = run("gif_probe", "index", "/dev/full", form, 1000, 100, "none",
                             input=big.tobytes())
                self.assertFails(result, "bytes write error." if form == "checked"
                                 else "/dev/full : file not stored.")
                self.assertFails(run("gif_probe", "index", "/dev/full", form, 1, 1, "none",
                                     input=b"\0"), "/dev/full : file not stored.")
                self.assertNoTemporaries()


if __name__ == "__main__":
    unittest.main()
