"""The frame/Z-buffer list as the stereo programs read it (through stereo_one_view): the line
forms of the renderers and the trimmer, and every refused line with its message."""

import os
import unittest

import numpy as np

from stereo_support import read_tiff, write_frame, write_zbuffer
from suite_test import SuiteCase, run


class FrameList(SuiteCase):
    def setUp(self):
        super().setUp()
        self.frame, self.zbuf = self.path("f.tif"), self.path("z.tif")
        write_frame(self.frame, np.full((6, 8, 3), 7, np.uint8))
        write_zbuffer(self.zbuf, np.zeros((6, 8), np.uint16))

    def fields(self, box="1\t1\t5\t4", depth="-2.5\t3.5\t1e-4", name="10\t20"):
        head = self.frame + ("\t" + name if name else "")
        return f"{head}\t{box}\t{self.zbuf}\t{depth}\n"

    def read(self, listing):
        return run("stereo_one_view", 0, self.path("o%d.tif"), input=listing)

    def test_line_forms_are_accepted(self):
        cases = [
            ("a threshold line of twelve tokens", self.fields(name="128\t30\t0")),
            ("a facet line of eleven tokens", self.fields()),
            ("a one-word name", self.fields(name="x")),
            ("a trimmed line without a name", self.fields(name=None)),
            ("tokens after the twelfth", self.fields(name="1\t2\t3").rstrip("\n") + " x y\n"),
            ("blanks and CR as separators", self.fields().replace("\t", "  ").replace("\n", "\r\n")),
            ("box numbers with trailing letters", self.fields(box="1\t1\t5abc\t4")),
            ("the box reaching the last column and row", self.fields(box="0\t0\t7\t5")),
            ("a box one column wide", self.fields(box="3\t0\t3\t5")),
        ]
        for label, listing in cases:
            with self.subTest(label):
                self.assertOk(self.read(listing + self.fields().rstrip("\n")))
                self.assertTrue(os.path.exists(self.path("o1.tif")))
                os.remove(self.path("o1.tif"))

    def test_box_of_a_trimmed_line_sets_the_output(self):
        self.assertOk(self.read(self.fields(box="2\t1\t4\t3", name=None)))
        self.assertEqual(read_tiff(self.path("o0.tif")).shape, (3, 3))

    def test_bad_lines_are_refused(self):
        bad = "bad frame- and Z-buffer description."
        other = self.path("other.tif")
        write_frame(other, np.zeros((6, 9, 3), np.uint8))
        cases = [
            ("a renderer line without a Z-buffer", f"{self.frame}\t10\t20\t1\t1\t5\t4\n", bad),
            ("a blank line at the end", "\n", bad),
            ("a line of blanks", "  \t \n", bad),
            ("x2 = W", self.fields(box="0\t0\t8\t5"), bad),
            ("y2 = H", self.fields(box="0\t0\t7\t6"), bad),
            ("x2 < x1", self.fields(box="4\t0\t3\t5"), bad),
            ("negative x1", self.fields(box="-1\t0\t3\t5"), bad),
            ("a box number too large for an int", self.fields(box="0\t0\t99999999999\t5"), bad),
            ("a box token without a number", self.fields(box="a\t0\t3\t5"), bad),
            ("z1 = z2", self.fields(depth="1\t1\t1e-4"), bad),
            ("z1 > z2", self.fields(depth="2\t1\t1e-4"), bad),
            ("unit 0", self.fields(depth="1\t2\t0"), bad),
            ("a NaN depth", self.fields(depth="nan\t2\t1e-4"), bad),
            ("an infinite depth", self.fields(depth="1\tinf\t1e-4"), bad),
            ("an infinite unit", self.fields(depth="1\t2\t1e999"), bad),
            ("no lines at all", "", "no frame- and Z-buffers."),
            ("frames of two sizes", self.fields().replace(self.frame, other, 1),
             "bad frame-buffer size."),
            ("a Z-buffer of another size",
             self.fields().replace(self.zbuf, other), "bad Z-buffer size."),
            ("a missing frame, before the numbers",
             self.fields(box="x\t0\t0\t0").replace(self.frame, self.path("none.tif"), 1),
             None),
        ]
        for label, listing, message in cases:
            with self.subTest(label):
                # After a good line, so that a bad line anywhere stops the run before output.
                r = self.read(self.fields() + listing if listing else listing)
                if message is None:
                    self.assertEqual(r.status, 1)
                    self.assertTrue(r.err.startswith(self.path("none.tif") + " : "), r.err)
                else:
                    self.assertFails(r, message)
                self.assertFalse(os.path.exists(self.path("o0.tif")), "nothing is written")

    def test_a_line_longer_than_the_line_buffer_is_read_in_pieces(self):
        # The rest of a line beyond 2047 characters is read as a line of its own.
        long_line = self.fields().rstrip("\n") + " " * 2100 + "x\n"
        self.assertFails(self.read(long_line), "bad frame- and Z-buffer description.")


if __name__ == "__main__":
    unittest.main()
