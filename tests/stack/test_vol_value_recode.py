"""vol_value_recode: histograms against numpy.bincount of the padded stack, and recoded
slices read back through libtiff with the values and depths the rules give."""

import os
import unittest

import numpy as np

from suite_test import SuiteCase, grey_tiff, run
from stack_test import Tiff, write_slice

USAGE = "usage : vol_value_recode orgDir nameFile {newDir}"


class ValueRecode(SuiteCase):
    def stack(self, slices, name="stack"):
        """Writes (values, bits) slices as s0.tif, s1.tif ...; returns the padded volume."""
        os.mkdir(self.path(name))
        h = max(v.shape[0] for v, _ in slices)
        w = max(v.shape[1] for v, _ in slices)
        volume = np.zeros((len(slices), h, w), dtype=np.int64)
        for z, (values, bits) in enumerate(slices):
            volume[z, :values.shape[0], :values.shape[1]] = values
            write_slice(self.path(name, "s%d.tif" % z), values, bits)
        return volume

    def mixed_stack(self):
        rng = np.random.default_rng(5)
        shapes = [(6, 9, 1), (11, 4, 2), (3, 13, 4), (9, 9, 8), (7, 12, 12), (10, 10, 16)]
        return self.stack([(rng.integers(0, 1 << b, size=(h, w)), b) for h, w, b in shapes])

    def test_histogram_equals_bincount(self):
        volume = self.mixed_stack()
        result = self.assertOk(run("vol_value_recode", self.path("stack"), "-"))
        counts = np.bincount(volume.ravel(), minlength=65536)
        expected = "".join("%d\t%d\n" % (v, n) for v, n in enumerate(counts) if n)
        self.assertEqual(result.text, expected)

    def test_small_histogram(self):
        self.stack([(np.array([[0, 0], [5, 65535]]), 16)])
        result = self.assertOk(run("vol_value_recode", self.path("stack"), "-"))
        self.assertEqual(result.text, "0\t2\n5\t1\n65535\t1\n")

    def test_rules(self):
        self.stack([(np.arange(256).reshape(16, 16), 8)])
        os.mkdir(self.path("out"))
        cases = [
            ("10 20 100 200\n", {10: 100, 15: 150, 20: 200, 9: 9, 21: 21}),
            ("10 20 7\n5 9\n", {10: 7, 20: 7, 5: 9, 9: 9}),
            ("0 100 1\n50 50 2\n", {0: 1, 49: 1, 50: 2, 51: 1, 100: 1, 101: 101}),
            ("20 10 5\n0 70000 1\n3 5 70000\n-1 5\n4294967301 9\n", {20: 20, 0: 0, 3: 3, 5: 5}),
            ("7 8 x 9\r\n", {7: 8, 9: 9}),
            ("1\nno rule\n\n", {1: 1}),
            # A line longer than 1023 bytes is taken in pieces: "5 6" then "7".
            ("5 6" + " " * 1020 + "7\n", {5: 6, 6: 6, 7: 7}),
            ("12 14 0 65535\n", {12: 0, 13: 32768, 14: 65535}),
        ]
        for rules, expected in cases:
            with self.subTest(rules=rules[:30]):
                result = self.assertOk(run("vol_value_recode", self.path("stack"), "-",
                                           self.path("out"), input=rules))
                table = {}
                for line in result.text.splitlines():
                    old, new, count = (int(v) for v in line.split("\t"))
                    self.assertEqual(count, 1)
                    table[old] = new
                self.assertEqual(sorted(table), list(range(256)))
                for old, new in expected.items():
                    self.assertEqual(table[old], new, old)
                written = Tiff(self.path("out", "s0.tif"))
                np.testing.assert_array_equal(
                    written.samples, np.vectorize(table.get)(np.arange(256).reshape(16, 16)))

    def test_depths_and_padding(self):
        ones = lambda v, h=2, w=3: np.full((h, w), v)
        volume = self.stack([(ones(1), 1), (ones(3), 2), (ones(15), 4), (ones(255, 4, 2), 8),
                             (ones(256), 16), (ones(0), 1)])
        os.mkdir(self.path("out"))
        result = self.assertOk(run("vol_value_recode", self.path("stack"), "-", self.path("out"),
                                   input=""))
        counts = np.bincount(volume.ravel())
        self.assertEqual(result.text, "".join("%d\t%d\t%d\n" % (v, v, n)
                                              for v, n in enumerate(counts) if n))
        for z, bits in enumerate((1, 2, 4, 8, 16, 1)):
            written = Tiff(self.path("out", "s%d.tif" % z))
            self.assertEqual((written.width, written.height, written.bits), (3, 4, bits))
            np.testing.assert_array_equal(written.samples, volume[z])
            self.assertEqual(written.photometric, 0 if bits == 1 else 1)
        # Recoding the fill: value 0 becomes 7 everywhere, padding included.
        result = self.assertOk(run("vol_value_recode", self.path("stack"), "-s3.tif s0.tif",
                                   self.path("out"), input="0 7\n"))
        self.assertEqual(result.text, "0\t7\t10\n1\t1\t6\n255\t255\t8\n")
        np.testing.assert_array_equal(Tiff(self.path("out", "s0.tif")).samples,
                                      [[1, 1, 1], [1, 1, 1], [7, 7, 7], [7, 7, 7]])

    def test_reports_come_in_list_order(self):
        # Slices 5 and 30 carry a surplus strip byte (a warning), 20 and 35 are cut short. The
        # slices are counted on several threads, but the run reports what a slice-by-slice
        # run reports: the warning of slice 5, then the failure of slice 20.
        os.mkdir(self.path("stack"))
        for z in range(40):
            strip = bytes(range(4)) + (b"\0" if z in (5, 30) else b"")
            data = grey_tiff(2, 2, 8, [strip])
            if z in (20, 35):
                data = grey_tiff(2, 2, 8, [strip], replace={273: (4, 1, 100000)})
            with open(self.path("stack", "s%02d.tif" % z), "wb") as f:
                f.write(data)
        expected = (self.path("stack", "s05.tif") + " : too many codes (warning).\n" +
                    self.path("stack", "s20.tif") + " : unexpected end of file.\n")
        for _ in range(3):
            result = run("vol_value_recode", self.path("stack"), "-")
            self.assertEqual((result.status, result.err, result.out), (1, expected, b""))
        os.remove(self.path("stack", "s20.tif"))
        os.remove(self.path("stack", "s35.tif"))
        result = self.assertOk(run("vol_value_recode", self.path("stack"), "-"))
        self.assertEqual(result.err, self.path("stack", "s05.tif") + " : too many codes (warning).\n" +
                         self.path("stack", "s30.tif") + " : too many codes (warning).\n")
        self.assertEqual(result.text, "0\t38\n1\t38\n2\t38\n3\t38\n")

    def test_failures(self):
        self.mixed_stack()
        for args in ((), ("a",), ("a", "b", "c", "d")):
            self.assertUsage("vol_value_recode", USAGE, *args)
        self.assertFails(run("vol_value_recode", self.path("stack"), "-s0.tif absent.tif"),
                         self.path("stack", "absent.tif") + " : file not found.")
        result = run("vol_value_recode", self.path("stack"), "-", self.path("missing"), input="")
        self.assertFails(result, self.path("missing", "s0.tif") + " : file not stored.")


if __name__ == "__main__":
    unittest.main()
