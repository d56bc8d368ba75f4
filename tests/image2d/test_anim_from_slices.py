"""anim_from_slices in both builds on small stacks of 1 to 16 bits (slices written by Pillow
and by the suite's TIFF writer): frame count, placement, local tables and pixels, read back
with a strict GIF reader, Pillow and giftext; the refusals and failures."""

import os
import unittest

import numpy as np
from PIL import Image

from suite_test import SuiteCase, run
import suite_gif

PALETTE, GREY = "anim_from_slices", "anim_from_slices_grey"
USAGE = "usage : anim_from_slices directory nameFile GIF"


class AnimFromSlices(SuiteCase):
    def setUp(self):
        super().setUp()
        self.stack = self.path("stack")
        os.mkdir(self.stack)
        self.rng = np.random.default_rng(11)

    def slice(self, name, samples, bits, colormap=None):
        """Writes a slice: 8-bit grey and palette and 16-bit grey with Pillow, other depths
        (and deeper palettes) with the suite's writer. colormap: (3, 2^bits) 16-bit entries."""
        path = os.path.join(self.stack, name)
        samples = np.asarray(samples)
        if bits == 8 and colormap is None:
            Image.fromarray(samples.astype(np.uint8), "L").save(path)
        elif bits == 8 and (colormap % 257 == 0).all():
            image = Image.fromarray(samples.astype(np.uint8), "P")
            image.putpalette((colormap.T // 257).astype(np.uint8).flatten().tolist())
            image.save(path)
        elif bits == 16 and colormap is None:
            Image.fromarray(samples.astype(np.uint16), "I;16").save(path)
        else:
            h, w = samples.shape
            data = samples.astype("<u2").tobytes()
            kind = "grey"
            if colormap is not None:
                kind = "palette"
                data += colormap.astype("<u2").tobytes()
            self.assertOk(run("tiff_probe", "write", kind, path, w, h, bits, "-", input=data))
        return samples

    def make(self, build, name_file, output=None, cwd=None):
        return run(build, self.stack, name_file, output or self.path("out.gif"), cwd=cwd)

    def frames(self, path):
        gif = suite_gif.read_gif(path)
        decoded = suite_gif.pillow_frames(path)
        self.assertEqual(len(decoded), len(gif.images))
        _, has_global, placed = suite_gif.giftext_summary(path)
        self.assertEqual(has_global, gif.table is not None)
        self.assertEqual(placed, [(i.left, i.top, i.width, i.height, i.table is not None)
                                  for i in gif.images])
        for image, (_, _, rgb) in zip(gif.images, decoded):
            table = np.array(image.table or gif.table, dtype=np.uint8)
            indices = np.frombuffer(image.indices, np.uint8).reshape(image.height, image.width)
            inside = rgb[image.top:image.top + image.height, image.left:image.left + image.width]
            self.assertTrue(np.array_equal(inside, table[indices]))
        return gif

    def test_palette_build_keeps_each_slices_colours(self):
        palette8 = self.rng.integers(0, 256, (3, 256)) * 257
        deep_map = self.rng.integers(0, 65536, (3, 16))
        slices = []  # (name, samples, bits, colour map or None for the grey ramp)
        for name, shape, bits, cmap in (("a_palette.tif", (80, 100), 8, palette8),
                                        ("b_grey8.tif", (60, 60), 8, None),
                                        ("c_grey4.tif", (7, 9), 4, None),
                                        ("d_bits1.tif", (5, 99), 1, None),
                                        ("e_map4.tif", (80, 3), 4, deep_map)):
            samples = self.slice(name, self.rng.integers(0, 1 << bits, shape), bits, cmap)
            slices.append((name, samples, bits, cmap))
        result = self.make(PALETTE, "-")
        self.assertOk(result)
        self.assertEqual(result.out + result.err.encode(), b"")
        gif = self.frames(self.path("out.gif"))
        self.assertEqual((gif.signature, gif.width, gif.height, gif.table), (b"GIF87a", 100, 80, None))
        self.assertEqual(len(gif.images), len(slices))
        for image, (name, samples, bits, cmap) in zip(gif.images, slices):
            with self.subTest(name):
                h, w = samples.shape
                self.assertEqual((image.left, image.top, image.width, image.height),
                                 ((100 - w) // 2, (80 - h) // 2, w, h))
                self.assertEqual(image.indices, samples.astype(np.uint8).tobytes())
                if cmap is None:  # the grey ramp of the slice's depth
                    ramp = [i * 255 // ((1 << bits) - 1) for i in range(1 << bits)]
                    if bits == 1:  # the suite's writer stores 1-bit slices as WhiteIsZero
                        ramp = ramp[::-1]
                    cmap = np.array([ramp] * 3) * 257
                expected = [tuple(int(v) >> 8 for v in cmap[:, i]) for i in range(1 << bits)]
                self.assertEqual(image.table[:1 << bits], expected)
        self.assertEqual(gif.images[1].left, 20)
        self.assertEqual(gif.images[1].top, 10)
        self.assertEqual(gif.images[2].table[:16], [(17 * i,) * 3 for i in range(16)])

    def test_grey_build_scales_from_the_deepest_slice(self):
        twelve = np.array([[0, 4095, 2048, 1], [2047, 100, 3000, 4094]])
        self.slice("s0.tif", twelve, 12)
        self.slice("s1.tif", twelve[::-1, ::-1], 12)
        self.assertOk(self.make(GREY, "-"))
        gif = self.frames(self.path("out.gif"))
        self.assertEqual(gif.table, [(i, i, i) for i in range(256)])
        first = np.frombuffer(gif.images[0].indices, np.uint8).reshape(2, 4)
        self.assertEqual(first.tolist(), [[0, 255, 128, 0], [127, 6, 187, 255]])
        self.assertTrue(all(i.table is None for i in gif.images))

        # 8-bit slices beside a 16-bit one are scaled by 255 / 65535 as well; 1-bit alone to 0/255.
        for name in os.listdir(self.stack):
            os.remove(os.path.join(self.stack, name))
        eight = self.slice("m0.tif", self.rng.integers(0, 256, (30, 20)), 8)
        sixteen = self.slice("m1.tif", self.rng.integers(0, 65536, (31, 21)), 16)
        self.assertOk(self.make(GREY, "-"))
        gif = self.frames(self.path("out.gif"))
        for image, samples in zip(gif.images, (eight, sixteen)):
            expected = np.trunc(samples * (255 / 65535) + 0.5).astype(np.uint8)
            self.assertEqual(image.indices, expected.tobytes())
        self.assertEqual((gif.width, gif.height, gif.images[0].left, gif.images[0].top), (21, 31, 0, 0))
        for name in os.listdir(self.stack):
            os.remove(os.path.join(self.stack, name))
        bits = self.slice("b.tif", self.rng.integers(0, 2, (3, 17)), 1)
        self.assertOk(self.make(GREY, "-"))
        self.assertEqual(suite_gif.read_gif(self.path("out.gif")).images[0].indices,
                         (bits * 255).astype(np.uint8).tobytes())

    def test_list_order_and_outputs(self):
        for k in range(4):
            self.slice("%d.tif" % k, np.full((2, 3), 10 * k), 8)
        with open(self.path("names.txt"), "w") as f:
            f.write("2.tif\r\n\n3.tif extra words\n0.tif\n")
        for build in (PALETTE, GREY):
            with self.subTest(build):
                result = run(build, self.stack, self.path("names.txt"), "-")
                self.assertOk(result)
                self.assertEqual(result.err, "")
                gif = suite_gif.parse_gif(result.out)
                self.assertEqual([i.indices[0] for i in gif.images], [20, 30, 0])
                # Only "-" itself is the standard output.
                self.assertOk(self.make(build, "--n", "-out.gif", cwd=self.dir))
                gif = suite_gif.read_gif(self.path("-out.gif"))
                self.assertEqual([i.indices[0] for i in gif.images], [0, 10, 20, 30])
                self.assertNoTemporaries()

    def test_refusals_and_failures(self):
        self.slice("a.tif", np.zeros((4, 4)), 8)
        self.slice("b.tif", np.full((4, 4), 300), 16)
        for build in (PALETTE, GREY):
            self.assertUsage(build, USAGE)
            self.assertUsage(build, USAGE, self.stack, "-", "x.gif", "extra")
        self.assertFails(self.make(PALETTE, "-"), "too many bits per sample.")
        self.assertFalse(os.path.exists(self.path("out.gif")))
        self.assertOk(self.make(GREY, "-"))
        missing = self.path("no", "out.gif")
        self.assertFails(run(GREY, self.stack, "-", missing), missing + " : file not stored.")
        self.assertFails(run(GREY, self.path("none"), "-", "x.gif"),
                         self.path("none") + " : directory not open.")
        self.assertFails(run(GREY, self.stack, "-x.tif", "x.gif"),
                         os.path.join(self.stack, "x.tif") + " : file not found.")

    def test_write_errors(self):
        # A small file fails when it is closed; a large one at the first checked write the
        # device refuses (a data sub-block, once the output buffer is full).
        self.slice("a.tif", np.zeros((4, 4)), 8)
        self.assertFails(self.make(GREY, "-", "/dev/full"), "/dev/full : file not stored.")
        self.slice("b.tif", self.rng.integers(0, 256, (1000, 1200)), 8)
        self.assertFails(self.make(GREY, "-", "/dev/full"), "bytes write error.")
        self.assertFails(self.make(PALETTE, "-", "/dev/full"), "bytes write error.")


if __name__ == "__main__":
    unittest.main()
