"""vol_cluster_labels against scipy.ndimage.label with the full 3x3x3 structure: the table
(background, then clusters by decreasing size, with counts and boxes) and the label slices
(every voxel holds its cluster's rank), on random and structured stacks."""

import os
import unittest

import numpy as np
from scipy import ndimage

from suite_test import SuiteCase, run
from vol_labels_support import (box_of, huge_slice_stack, read_stack, run_limited,
                                run_on_stack, table, write_stack)

USAGE = "usage : vol_cluster_labels directory nameFile rangeList {directory}"
CUBE = np.ones((3, 3, 3), bool)


class Labels(SuiteCase):
    def label(self, volume, range_list, slices=True):
        """Runs the program on the stack; returns (table rows, label volume or None)."""
        rows, labels, self.bits = run_on_stack(self, "vol_cluster_labels", volume, range_list,
                                               slices=slices)
        return rows, labels

    def check(self, selected, rows, labels=None):
        """The table and the label slices agree with scipy's labelling of `selected`."""
        ours = rows[1:]
        expected, k = ndimage.label(selected, CUBE)
        self.assertEqual(len(ours), k)
        depth, height, width = selected.shape
        background = ~selected
        if background.any():
            self.assertEqual(rows[0], (int(background.sum()),) + box_of(background))
        else:
            self.assertEqual(rows[0], (0, width, height, depth, -1, -1, -1))
        sizes = np.bincount(expected.ravel(), minlength=k + 1)[1:]
        self.assertEqual([r[0] for r in ours], sorted(sizes.tolist(), reverse=True))
        boxes = {}
        for i, where in enumerate(ndimage.find_objects(expected), start=1):
            z, y, x = where
            boxes.setdefault(int(sizes[i - 1]), []).append(
                (x.start, y.start, z.start, x.stop - 1, y.stop - 1, z.stop - 1))
        for size, group in boxes.items():
            self.assertEqual(sorted(r[1:] for r in ours if r[0] == size), sorted(group))
        if labels is None:
            return
        self.assertTrue((labels[background] == 0).all())
        for i in range(1, k + 1):
            ranks = np.unique(labels[expected == i])
            self.assertEqual(len(ranks), 1, "one cluster, one rank")
            rank = int(ranks[0])
            self.assertGreaterEqual(rank, 1)
            self.assertEqual(rows[rank], (int(sizes[i - 1]),) + box_of(expected == i))

    def test_random_stacks(self):
        rng = np.random.default_rng(7)
        for shape, density in [((6, 9, 11), 0.15), ((5, 7, 70), 0.35), ((9, 8, 7), 0.6),
                               ((1, 13, 40), 0.5), ((12, 1, 9), 0.5), ((7, 10, 1), 0.5),
                               # stacks of several 16-slice groups, labelled in parallel slabs
                               ((50, 6, 7), 0.3), ((70, 4, 5), 0.45)]:
            with self.subTest(shape=shape, density=density):
                selected = rng.random(shape) < density
                rows, labels = self.label(selected.astype(np.uint8), "1")
                self.check(selected, rows, labels)

    def test_smooth_sixteen_bit_stack_with_a_value_range(self):
        rng = np.random.default_rng(3)
        field = ndimage.gaussian_filter(rng.standard_normal((10, 24, 30)), 1.5)
        values = np.clip(field * 20000 + 32768, 0, 65535).astype(np.uint16)
        selected = (values >= 30000) & (values <= 40000) | (values > 60000)
        rows, labels = self.label(values, "30000-40000,60001-")
        self.check(selected, rows, labels)

    def test_shapes(self):
        def shape(*voxels, size=(3, 5, 6)):
            v = np.zeros(size, bool)
            for z, y, x in voxels:
                v[z, y, x] = True
            return v

        u = np.zeros((4, 8, 9), bool)
        u[1, 1:7, 1] = u[1, 1:7, 7] = True  # two arms, labelled apart until
        u[1, 6, 1:8] = True                  # the bottom row joins them
        u[2, 0:3, 4] = True                  # a separate bar
        w = np.zeros((5, 6, 9), bool)
        w[0, :, 0] = w[0, :, 4] = w[0, :, 8] = True  # three arms reached one after another,
        w[4, 5, 0] = w[1:4, 5, 1] = w[4, 5, 2:8] = True  # joined in the last slice
        w[3, 5, 8] = True
        cases = {
            "u_joined_at_far_end": u,
            "w_joined_in_the_last_slice": w,
            "corner_across_slices": shape((0, 1, 1), (1, 2, 2)),
            "corner_backwards": shape((0, 2, 2), (1, 1, 1), (1, 3, 3), (2, 4, 4)),
            "corner_ahead": shape((0, 1, 3), (1, 2, 2), (2, 1, 1)),
            "edge_in_a_slice": shape((1, 1, 1), (1, 2, 2)),
            "gap_of_one": shape((0, 1, 1), (0, 1, 3), (2, 1, 1)),
            "faces_of_the_volume": shape((0, 0, 0), (2, 4, 5), (0, 4, 5), (2, 0, 0)),
        }
        deep = np.zeros((48, 4, 9), bool)
        deep[0:40, 1, 1] = deep[0:40, 1, 7] = True  # arms through three slab-sized groups
        deep[40, 1, 1:8] = True                      # joined far below
        deep[15, 3, 3] = deep[16, 2, 4] = True       # a corner across a group boundary
        cases["u_joined_across_groups"] = deep
        for name, selected in cases.items():
            with self.subTest(name):
                rows, labels = self.label(selected.astype(np.uint8) * 200, "200")
                self.check(selected, rows, labels)
        rows, _ = self.label(u.astype(np.uint8), "1", slices=False)
        self.assertEqual([r[0] for r in rows[1:]], [17, 3])

    def test_nothing_and_everything_selected(self):
        volume = np.full((3, 4, 5), 9, np.uint8)
        rows, labels = self.label(volume, "0-8,10-")
        self.assertEqual(rows, [(60, 0, 0, 0, 4, 3, 2)])
        self.assertTrue((labels == 0).all())
        self.assertEqual(self.bits, {1})
        rows, labels = self.label(volume, "-")
        self.assertEqual(rows, [(0, 5, 4, 3, -1, -1, -1), (60, 0, 0, 0, 4, 3, 2)])
        self.assertTrue((labels == 1).all())

    def test_sample_depth_follows_the_number_of_records(self):
        # k isolated voxels on a lattice of spacing 2 give k clusters of one voxel.
        for clusters, bits in [(1, 1), (2, 2), (3, 2), (4, 4), (15, 4), (16, 8), (255, 8),
                               (256, 16)]:
            with self.subTest(clusters=clusters):
                volume = np.zeros((1, 2, 2 * clusters), np.uint8)
                volume[0, 0, ::2] = 1
                rows, labels = self.label(volume, "1")
                self.assertEqual(len(rows), clusters + 1)
                self.assertEqual(self.bits, {bits})
                # Equal sizes rank in the order of the scan.
                self.assertEqual(labels[0, 0, ::2].tolist(), list(range(1, clusters + 1)))
        volume = np.zeros((60, 3, 3), np.uint8)
        volume[::4, 1, 1] = 1
        rows, labels = self.label(volume, "1")
        self.assertEqual(labels[::4, 1, 1].tolist(), list(range(1, 16)))
        self.assertEqual([r[3] for r in rows[1:]], list(range(0, 60, 4)))

    def test_ranks_above_65535_are_written_as_65535(self):
        volume = np.zeros((1, 2 * 260, 2 * 260), np.uint8)
        volume[0, ::2, ::2] = 1  # 67600 clusters of one voxel
        rows, labels = self.label(volume, "1")
        self.assertEqual(len(rows), 67601)
        self.assertEqual(self.bits, {16})
        marks = labels[0, ::2, ::2].ravel()
        self.assertEqual(int((marks == 65535).sum()), 67600 - 65534)
        self.assertEqual(sorted(marks[marks < 65535].tolist()), list(range(1, 65535)))

    def test_smaller_slices_are_padded_with_zero(self):
        stack = self.path("in")
        os.makedirs(stack)
        big = np.zeros((4, 6), np.uint8)
        big[1, 1] = 5
        write_stack(stack, big[None], ["b.tif"])
        write_stack(stack, np.full((1, 2, 3), 5, np.uint8), ["a.tif"])
        out = self.path("out")
        os.makedirs(out)
        # Slices in name-file order; the small slice reads as 0 outside its 3 x 2 samples.
        with open(self.path("names"), "w") as f:
            f.write("b.tif\r\na.tif trailing words\n")
        result = self.assertOk(run("vol_cluster_labels", stack, self.path("names"), "5", out))
        self.assertEqual(table(result.text)[1], [(41, 0, 0, 0, 5, 3, 1), (7, 0, 0, 0, 2, 1, 1)])
        result = self.assertOk(run("vol_cluster_labels", stack, self.path("names"), "0"))
        self.assertEqual(table(result.text)[1][1:], [(41, 0, 0, 0, 5, 3, 1)])
        labels, _ = read_stack(out, ["b.tif", "a.tif"], self.path("plain.tif"))
        self.assertEqual(labels[1].tolist(),
                         [[1, 1, 1, 0, 0, 0], [1, 1, 1, 0, 0, 0]] + [[0] * 6] * 2)

    def test_failures(self):
        stack = self.path("in")
        write_stack(stack, np.ones((2, 3, 3), np.uint8))
        for args in ((), (stack, "-"), (stack, "-", "1", self.path(), "x")):
            self.assertUsage("vol_cluster_labels", USAGE, *args)
        self.assertFails(run("vol_cluster_labels", stack, "-", "1,x"), "bad range list.")
        # An output directory that does not exist: no slice, no table.
        missing = self.path("missing")
        result = run("vol_cluster_labels", stack, "-", "1", missing)
        self.assertFails(result, missing + "/s000.tif : file not stored.")
        self.assertEqual(result.out, b"")
        self.assertFails(run("vol_cluster_labels", self.path("none"), "-", "1"),
                         self.path("none") + " : directory not open.")
        # Several groups of slices: the earliest failing slice is reported.
        deep = self.path("deep")
        names = write_stack(deep, np.ones((64, 3, 3), np.uint8))
        self.assertFails(run("vol_cluster_labels", deep, "-", "1", missing),
                         missing + "/s000.tif : file not stored.")
        for z in (50, 20):
            with open(os.path.join(deep, names[z]), "wb") as f:
                f.write(b"II*\0")
            self.assertFails(run("vol_cluster_labels", deep, "-", "1"),
                             os.path.join(deep, names[z]) + " : unexpected end of file.")

    def test_tiny_slice_claiming_a_huge_size(self):
        stack = huge_slice_stack(self.path("huge"))
        self.assertEqual(run_limited("vol_cluster_labels", stack, "-", "1"),
                         (1, os.path.join(stack, "h.tif") + " : too few codes.\n"))


if __name__ == "__main__":
    unittest.main()
