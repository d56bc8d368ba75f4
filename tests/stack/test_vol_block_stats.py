"""vol_block_stats on stacks the tests write: per block count, mean and deviation against
numpy, with partial blocks at the far faces."""

import unittest

import numpy as np

from stack_slices import write_stack
from suite_test import SuiteCase, run

USAGE = ("usage : vol_block_stats directory nameFile Bxyz\n"
         "        vol_block_stats directory nameFile Bx By Bz")


def reference(volume, bx, by, bz):
    """(bx, by, bz, count, mean, deviation or None, value) per block in output order."""
    n, h, w = volume.shape
    blocks = []
    for z in range(0, n, bz):
        for y in range(0, h, by):
            for x in range(0, w, bx):
                block = volume[z:z + bz, y:y + by, x:x + bx].astype(float)
                c = block.size
                blocks.append((x // bx, y // by, z // bz, c, block.mean(), block.std(),
                               int(block.ravel()[0])))
    return blocks


class BlockStats(SuiteCase):
    def check(self, volume, sizes, name="b"):
        names = write_stack(self.path(name), list(volume))
        result = self.assertOk(run("vol_block_stats", self.path(name), names, *sizes))
        full = sizes * 3 if len(sizes) == 1 else sizes
        expected = reference(volume, *full)
        lines = result.text.splitlines()
        self.assertEqual(len(lines), len(expected))
        for line, (bx, by, bz, c, mean, deviation, value) in zip(lines, expected):
            fields = line.split("\t")
            self.assertEqual(fields[:3], [str(bx), str(by), str(bz)])
            if c == 1:
                self.assertEqual(fields[3:], [str(value)])
            else:
                self.assertEqual(fields[3], str(c))
                self.assertRegex(fields[4] + " " + fields[5], r"^\d+\.\d{6} \d+\.\d{6}$")
                self.assertAlmostEqual(float(fields[4]), mean, delta=1e-6)
                self.assertAlmostEqual(float(fields[5]), deviation, delta=1e-6)
        return lines

    def test_partial_blocks_at_the_far_faces(self):
        volume = np.random.default_rng(30).integers(0, 65536, (5, 7, 10))
        lines = self.check(volume, (4, 3, 2))
        # Three block columns of widths 4, 4 and 2; the last layer is one slice deep.
        self.assertEqual([l.split("\t")[3] for l in lines[:3]], ["24", "24", "12"])
        self.assertEqual(lines[-1].split("\t")[:4], ["2", "2", "2", "2"])
        self.check(volume, (3,), name="c")
        self.check(volume, (10, 7, 5), name="d")
        self.check(volume, (100, 1, 1), name="e")

    def test_one_voxel_blocks_print_the_value(self):
        volume = np.random.default_rng(31).integers(0, 65536, (2, 3, 4))
        lines = self.check(volume, (1,))
        self.assertEqual(lines[0], "0\t0\t0\t%d" % volume[0, 0, 0])
        self.assertEqual(lines[-1], "3\t2\t1\t%d" % volume[1, 2, 3])

    def test_identical_values_have_no_deviation(self):
        lines = self.check(np.full((3, 4, 4), 65535), (2,))
        self.assertEqual(lines[0], "0\t0\t0\t8\t65535.000000\t0.000000")

    def test_bad_arguments(self):
        names = write_stack(self.path("s"), [np.ones((2, 2))])
        for args in ((), ("a",), ("a", "b"), ("a", "b", "1", "2"), ("a", "b", "1", "2", "3", "4")):
            self.assertUsage("vol_block_stats", USAGE, *args)
        for sizes in (("0",), ("-2",), ("x",), ("1", "1", "0"), ("1", "0", "1"), ("0", "1", "1")):
            self.assertFails(run("vol_block_stats", self.path("s"), names, *sizes),
                             "bad block size.")


if __name__ == "__main__":
    unittest.main()
