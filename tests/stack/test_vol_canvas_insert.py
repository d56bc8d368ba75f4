"""vol_canvas_insert on stacks the tests write: every command-line form and every form of the
standard-input lines, pasting order, the automatic canvas, output depths and names, and the
messages for bad lines."""

import os
import unittest

import numpy as np

from stack_slices import read_numbered, write_stack
from suite_test import SuiteCase, run

USAGE = ("usage : vol_canvas_insert PV directory\n"
         "        vol_canvas_insert Nx Ny Nz PV directory\n"
         "        vol_canvas_insert x1 y1 z1 x2 y2 z2 PV directory")


class Canvas(SuiteCase):
    def setUp(self):
        super().setUp()
        rng = np.random.default_rng(60)
        self.a = rng.integers(1, 65536, (2, 3, 4))  # 4 x 3 x 2
        self.b = rng.integers(1, 200, (3, 5, 5))
        self.a_names = write_stack(self.path("a"), list(self.a), prefix="a")
        self.b_names = write_stack(self.path("b"), list(self.b), prefix="b")
        self.a_line = "%s %s" % (self.path("a"), self.a_names)
        self.b_line = "%s %s" % (self.path("b"), self.b_names)

    def canvas(self, args, lines, name="out"):
        out = self.path(name)
        os.mkdir(out)
        self.assertOk(run("vol_canvas_insert", *args, out, input=lines))
        return read_numbered(out)

    def test_automatic_canvas_is_the_union(self):
        names, depths, got = self.canvas(["0"], self.a_line + " 10 20 30\n")
        self.assertEqual(names, ["0.tif", "1.tif"])
        np.testing.assert_array_equal(got, self.a)
        self.assertEqual(depths, [16, 16])
        # Two pastes: the canvas spans both, the rest is PV, the second line wins where they meet.
        names, _, got = self.canvas(["7"], "%s 2 1 0\n%s 0 0 1\n" % (self.a_line, self.b_line), "two")
        expected = np.full((4, 5, 6), 7)
        expected[0:2, 1:4, 2:6] = self.a
        expected[1:4, 0:5, 0:5] = self.b
        np.testing.assert_array_equal(got, expected)

    def test_every_line_form(self):
        a = self.a
        cases = [
            (self.a_line, lambda e: e.__setitem__((slice(0, 2), slice(0, 3), slice(0, 4)), a)),
            (self.a_line + " 1 2 3",
             lambda e: e.__setitem__((slice(3, 5), slice(2, 5), slice(1, 5)), a)),
            (self.a_line + " 1 0 1 2 2 1",
             lambda e: e.__setitem__((slice(0, 1), slice(0, 3), slice(0, 2)), a[1:2, 0:3, 1:3])),
            (self.a_line + " 0 1 0 3 1 1 4 5 6",
             lambda e: e.__setitem__((slice(6, 8), slice(5, 6), slice(4, 8)), a[0:2, 1:2, 0:4])),
        ]
        for i, (line, paste) in enumerate(cases):
            with self.subTest(line=line):
                expected = np.full((8, 6, 8), 9)
                paste(expected)
                _, _, got = self.canvas(["8", "6", "8", "9"], line + "\n", "f%d" % i)
                np.testing.assert_array_equal(got, expected)

    def test_given_box_clips_and_fills(self):
        # A box partly outside the stack: positions outside it hold PV; one partly outside
        # the canvas pastes only what overlaps.
        _, _, got = self.canvas(["0", "0", "0", "9", "9", "9", "100"], self.a_line + "\n")
        expected = np.full((10, 10, 10), 100)
        expected[0:2, 0:3, 0:4] = self.a
        np.testing.assert_array_equal(got, expected)
        _, _, got = self.canvas(["-1", "1", "1", "2", "3", "1", "5"],
                                self.a_line + " -2 0 0\n", "clip")
        expected = np.full((1, 3, 4), 5)
        expected[0, 0:2, 0:3] = self.a[1, 1:3, 1:4]
        np.testing.assert_array_equal(got, expected)

    def test_later_pastes_win_zeros_included(self):
        zeros = write_stack(self.path("z"), [np.zeros((3, 4))] * 2, prefix="z")
        lines = "%s\n%s %s\n" % (self.a_line, self.path("z"), zeros)
        _, depths, got = self.canvas(["4", "3", "2", "0"], lines)
        self.assertTrue((got == 0).all())
        self.assertEqual(depths, [1, 1])

    def test_depth_follows_each_slice(self):
        # Slices whose largest values are 0, 3, 15, 255, 256 and 300 (the fill).
        values = [0, 3, 15, 255, 256]
        names = write_stack(self.path("d"), [np.full((1, 1), v) for v in values], prefix="d")
        lines = "%s %s 0 0 0\n" % (self.path("d"), names)
        names, depths, got = self.canvas(["1", "1", "6", "0"], lines)
        self.assertEqual(depths, [1, 2, 4, 8, 16, 1])
        self.assertEqual(got.ravel().tolist(), values + [0])
        _, depths, _ = self.canvas(["2", "2", "1", "300"], "", "fill")
        self.assertEqual(depths, [16])
        names, depths, got = self.canvas(["5", "5", "11", "0"], "", "empty")
        self.assertEqual(names, ["%02d.tif" % i for i in range(11)])
        self.assertEqual(set(depths), {1})
        self.assertTrue((got == 0).all())

    def test_blank_lines_and_carriage_returns(self):
        lines = "\n   \t\n%s 1 1 0\r\n\r\n" % self.a_line
        _, _, got = self.canvas(["0"], lines)
        np.testing.assert_array_equal(got, self.a)

    def test_empty_boxes_paste_nothing(self):
        # A box with an end below its start pastes nothing and does not shape the canvas.
        lines = "%s 2 0 0 1 2 1 50 50 50\n%s 1 1 1\n" % (self.a_line, self.a_line)
        _, _, got = self.canvas(["0"], lines)
        np.testing.assert_array_equal(got, self.a)
        _, _, got = self.canvas(["3", "3", "1", "6"], self.a_line + " 0 0 1 3 2 0\n", "given")
        self.assertTrue((got == 6).all())
        for lines in ("", self.a_line + " 0 0 1 3 2 0\n"):
            self.assertFails(run("vol_canvas_insert", "0", self.path("x"), input=lines), "no image.")

    def test_line_failures(self):
        a = self.a_line
        cases = [(a + " 1" * n, "bad number of parameters :") for n in (1, 2, 4, 5, 7, 8)]
        cases += [(self.path("a"), "bad number of parameters :"),
                  (a + " 1 2 x", "bad number of parameters :"),
                  (a + " 0 0 0 4 2 1", "bad image area :"),
                  (a + " -1 0 0 3 2 1", "bad image area :"),
                  (a + " 0 0 0 3 3 1", "bad image area :"),
                  (a + " 0 0 0 3 2 2", "bad image area :")]
        for line, message in cases:
            with self.subTest(line=line):
                self.assertFails(run("vol_canvas_insert", "0", self.path("x"), input=line + "\n"),
                                 message + "\n" + line)
        self.assertFails(run("vol_canvas_insert", "0", self.path("x"), input=a),
                         "too long line :\n" + a)
        # A line holds at most 1022 characters before its newline.
        padded = a + " " * (1022 - len(a))
        os.mkdir(self.path("x"))
        self.assertOk(run("vol_canvas_insert", "0", self.path("x"), input=padded + "\n"))
        self.assertFails(run("vol_canvas_insert", "0", self.path("x"), input=padded + " \n"),
                         "too long line :\n" + padded + " ")
        self.assertFails(run("vol_canvas_insert", "0", self.path("x"), input="q r\n"),
                         "r : name file not open.")

    def test_argument_failures(self):
        for args in ((), ("0",), ("1", "1", "0"), ("1", "1", "1", "1", "0", "d"),
                     ("1",) * 7, ("1",) * 9):
            self.assertUsage("vol_canvas_insert", USAGE, *args)
        for sizes in (("0", "1", "1"), ("1", "-1", "1"), ("1", "1", "x")):
            self.assertFails(run("vol_canvas_insert", *sizes, "0", "d"), "bad image size.")
        for box in (("1", "0", "0", "0", "0", "0"), ("0", "0", "5", "0", "0", "4")):
            self.assertFails(run("vol_canvas_insert", *box, "0", "d"), "bad image area.")
        for fill in ("65536", "-1"):
            self.assertFails(run("vol_canvas_insert", fill, "d"), "bad pixel value for space filling.")
            self.assertFails(run("vol_canvas_insert", "1", "1", "1", fill, "d"),
                             "bad pixel value for space filling.")
        self.assertFails(run("vol_canvas_insert", "1", "1", "1", "0", self.path("none"), input=""),
                         self.path("none", "0.tif") + " : file not stored.")


if __name__ == "__main__":
    unittest.main()
