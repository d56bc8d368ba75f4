"""depthframes_crop on lists the depthframes builds write and on small hand-made lists: every
file equal to the numpy crop of a copy taken before the run, line-data points shifted with
their third word kept, the output lines; the layouts of 5 to 12 words; margins; and every
refusal of the first pass leaving all files as they were."""

import os
import shutil
import sys
import unittest

import numpy as np
import tifffile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from suite_test import SuiteCase, run  # noqa: E402
from test_depthframes import parse_line_data, raw_description  # noqa: E402
from test_vol_vista_facets import write_stack  # noqa: E402

CROP = "depthframes_crop"


def rgb_of(path):
    data = tifffile.imread(path)
    return np.repeat(data[..., None], 3, 2) if data.ndim == 2 else data


class DepthFramesCrop(SuiteCase):
    def snapshot(self):
        """Copies of every TIFF of the directory, by name."""
        copies = {}
        for name in os.listdir(self.dir):
            if name.endswith(".tif"):
                with open(self.path(name), "rb") as f:
                    copies[name] = f.read()
        return copies

    def assertUnchanged(self, before):
        self.assertEqual(self.snapshot(), before)
        self.assertNoTemporaries()

    def write_frame(self, name, pixels, description=None, bits=8):
        tifffile.imwrite(self.path(name), np.asarray(pixels, np.uint8 if bits == 8 else np.uint16),
                         description=description, metadata=None)
        return self.path(name)

    def test_rendered_list(self):
        """Frames and Z-buffers of a rendered list: crops of the copies, shifted line data,
        the frames' descriptions kept, grey frames turned RGB, the lines rewritten."""
        stack = self.path("stack")
        os.mkdir(stack)
        volume = np.zeros((12, 14, 16), int)
        volume[3:8, 4:9, 5:12] = 5
        write_stack(stack, self.path("names"), volume)
        listing = run("vol_vista_picked_depthframes", stack, self.path("names"), "5",
                      self.path("f%d.tif"), input="30 20 40 10 3\n",
                      env={"BEV_SIZE": "60", "BEV_ZBF": self.path("z%d.tif"), "BEV_FC": "0"})
        self.assertOk(listing)
        lines = [l.split("\t") for l in listing.text.splitlines()]
        originals = {}
        for words in lines:
            for path in (words[0], words[7]):
                shutil.copy(path, path + ".orig")
                originals[path] = path + ".orig"
        boxes = np.array([[int(v) for v in w[3:7]] for w in lines])
        mx, my = 2, 50
        result = self.assertOk(run(CROP, str(mx), str(my), input=listing.out))
        x0, y0 = max(0, boxes[:, 0].min() - mx), max(0, boxes[:, 1].min() - my)
        x1, y1 = min(59, boxes[:, 2].max() + mx), min(59, boxes[:, 3].max() + my)
        self.assertEqual(y0, 0)  # the margin stops at the frame's edge
        out = [l.split("\t") for l in result.text.splitlines()]
        self.assertEqual(len(out), 3)
        for words, new in zip(lines, out):
            self.assertEqual(new[:3] + new[7:], words[:3] + words[7:])
            self.assertEqual(new[3:7], ["0", "0", str(x1 - x0), str(y1 - y0)])
            frame, zbuffer = words[0], words[7]
            with tifffile.TiffFile(frame) as t:
                self.assertEqual((t.pages[0].samplesperpixel, t.pages[0].compression), (3, 1))
            self.assertTrue((rgb_of(frame) ==
                             rgb_of(originals[frame])[y0:y1 + 1, x0:x1 + 1]).all())
            self.assertEqual(raw_description(frame), raw_description(originals[frame]))
            z, old = tifffile.imread(zbuffer), tifffile.imread(originals[zbuffer])
            self.assertEqual(z.dtype, np.uint16)
            self.assertTrue((z == old[y0:y1 + 1, x0:x1 + 1]).all())
            shifted = parse_line_data(raw_description(zbuffer))
            before = parse_line_data(raw_description(originals[zbuffer]))
            self.assertEqual(len(shifted), 6)
            for (h1, p1), (h0, p0) in zip(shifted, before):
                self.assertEqual(h1, h0)
                self.assertTrue(np.allclose(np.array(p1), np.array(p0) - (x0, y0, 0),
                                            atol=1e-6))
        # A second run over boxes that cover the whole frame keeps the sizes and the text.
        again = self.snapshot()
        self.assertOk(run(CROP, input=result.out))
        for words in out:
            self.assertEqual(tifffile.imread(words[7]).shape, (y1 - y0 + 1, x1 - x0 + 1))
        self.assertEqual({n: v for n, v in self.snapshot().items() if n.startswith("z")},
                         {n: v for n, v in again.items() if n.startswith("z")})

    def test_layouts_and_line_data(self):
        """Lines of 5 to 12 words (more are cut to 12), names and depth words repeated as
        read; line data that stops at a line without a count, or at a count of 0; a third
        word kept as text."""
        rng = np.random.default_rng(2)
        frames = [self.write_frame("f%d.tif" % k, rng.integers(0, 255, (6, 8)), "d%d" % k)
                  for k in range(8)]
        texts = ["2\t1\t2\t3\n3.5\t4.25\t12.5\n\n7\t5\tabc def\n", "x\n1\t0\t0\t0\n1 1 1\n",
                 "1\t9\t9\t9\n2 2 7\n0\t1\t1\t1\n5 5 5\n"]
        zbuffers = [self.write_frame("z%d.tif" % k, rng.integers(0, 65535, (6, 8)), texts[k],
                                     16) for k in range(3)]
        listing = ("%s 1 1 2 2\n" % frames[0]
                   + "%s n1 2 1 3 2\n" % frames[1]
                   + "%s n1 n2 1 2 3 4\n" % frames[2]
                   + "%s n1 n2 n3 3 1 4 4\n" % frames[3]
                   + "%s 1 1 2 2 %s 1.5 2.5 3e-2\n" % (frames[4], zbuffers[0])
                   + "%s n1 1 1 2 2 %s a b c\n" % (frames[5], zbuffers[1])
                   + "%s n1\tn2 1 1 2 2 %s a b c\r\n" % (frames[6], zbuffers[2])
                   + "%s n1 n2 n3 1 1 2 2 %s a b c d e f\n" % (frames[7], self.path("none")))
        result = self.render_bad_then_good(listing)
        lines = result.text.splitlines()
        self.assertEqual(lines, [
            "%s\t0\t0\t3\t3" % frames[0], "%s\tn1\t0\t0\t3\t3" % frames[1],
            "%s\tn1\tn2\t0\t0\t3\t3" % frames[2], "%s\tn1\tn2\tn3\t0\t0\t3\t3" % frames[3],
            "%s\t0\t0\t3\t3\t%s\t1.5\t2.5\t3e-2" % (frames[4], zbuffers[0]),
            "%s\tn1\t0\t0\t3\t3\t%s\ta\tb\tc" % (frames[5], zbuffers[1]),
            "%s\tn1\tn2\t0\t0\t3\t3\t%s\ta\tb\tc" % (frames[6], zbuffers[2]),
            "%s\tn1\tn2\tn3\t0\t0\t3\t3\t%s\ta\tb\tc" % (frames[7], self.path("none"))])
        self.assertEqual(raw_description(zbuffers[0]),
                         "2\t1\t2\t3\n2.500000\t3.250000\t12.5\n6.000000\t4.000000\tabc\n")
        self.assertIsNone(raw_description(zbuffers[1]))
        self.assertEqual(raw_description(zbuffers[2]), "1\t9\t9\t9\n1.000000\t1.000000\t7\n")
        self.assertEqual(raw_description(frames[3]), "d3")
        self.assertEqual(rgb_of(frames[0]).shape, (4, 4, 3))

    def render_bad_then_good(self, listing):
        """The list with its last line pointing at a missing Z-buffer is refused before any
        file changes; made whole, it runs."""
        before = self.snapshot()
        result = run(CROP, "0", "0", input=listing)
        self.assertEqual(result.status, 1)
        self.assertUnchanged(before)
        self.write_frame("none", np.zeros((6, 8)), None, 16)
        return self.assertOk(run(CROP, "0", "0", input=listing))

    def test_refusals_change_no_file(self):
        a = self.write_frame("a.tif", np.full((5, 7), 9))
        b = self.write_frame("b.tif", np.full((5, 7), 9))
        za = self.write_frame("za.tif", np.zeros((5, 7)), "1\t0\t0\t0\n1\t1\n", 16)
        small = self.write_frame("small.tif", np.zeros((4, 7)))
        one_bit = self.path("bit.tif")
        tifffile.imwrite(one_bit, np.zeros((5, 7), bool))
        good = "%s 1 1 2 2 %s 0 1 2\n" % (a, za)
        before = self.snapshot()
        cases = [
            ([], "", "no frame- and Z-buffer."),
            (["1"], good, "usage : depthframes_crop {marginX marginY}"),
            (["1", "2", "3"], good, "usage : depthframes_crop {marginX marginY}"),
            (["-1", "0"], good, "bad x- and/or y-margin."),
            (["0", "-2"], good, "bad x- and/or y-margin."),
            ([], good + "\n", "bad frame- and Z-buffer description."),
            ([], good + "%s 1 2 3\n" % b, "bad frame- and Z-buffer description."),
            ([], good + "%s 1 1 2 2\n" % small, "frame- or Z-buffer size not match."),
            ([], "%s 1 1 2 2 %s 0 1 2\n" % (a, small), "frame- or Z-buffer size not match."),
            ([], good + "%s 0 0 7 4\n" % b, "bad frame- and Z-buffer triming area."),
            ([], good + "%s -1 0 2 2\n" % b, "bad frame- and Z-buffer triming area."),
            ([], good + "%s 3 0 2 2\n" % b, "bad frame- and Z-buffer triming area."),
            ([], good + "%s 0 0 2 x\n" % b, "bad frame- and Z-buffer triming area."),
            ([], good + "%s 1 1 2 2\n" % a, "%s : file listed twice." % a),
            ([], good + "%s 1 1 2 2 %s 0 1 2\n" % (b, za), "%s : file listed twice." % za),
            ([], good + "%s/./a.tif 1 1 2 2\n" % self.dir, "%s/./a.tif : file listed twice."
             % self.dir),
            ([], good + "%s 1 1 2 2\n" % one_bit, "%s : bad bits per sample." % one_bit),
        ]
        for args, listing, message in cases:
            with self.subTest(args=args, listing=listing):
                self.assertFails(run(CROP, *args, input=listing), message)
                self.assertUnchanged(before)
        # A word such as abc reads as margin 0; the box 0 0 W-1 H-1 is accepted.
        result = self.assertOk(run(CROP, "abc", "0x", input="%s 0 0 6 4\n" % b))
        self.assertEqual(result.text, "%s\t0\t0\t6\t4\n" % b)
        # A polyline announcing more points than follow: the earlier entries and this
        # entry's frame are rewritten, the line stops after the box.
        zb = self.write_frame("zb.tif", np.zeros((5, 7)), "3\t0\t0\t0\n1 1 1\n2 2 2\n", 16)
        result = run(CROP, input="%s 1 1 2 2\n%s 1 1 3 3 %s 0 1 2\n" % (a, b, zb))
        self.assertFails(result, "line data scan error.")
        self.assertEqual(result.text, "%s\t0\t0\t2\t2\n%s\t0\t0\t2\t2" % (a, b))
        self.assertEqual(tifffile.imread(b).shape, (3, 3, 3))
        self.assertEqual(tifffile.imread(zb).shape, (5, 7))


if __name__ == "__main__":
    unittest.main()
