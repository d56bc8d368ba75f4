"""vol_cluster_stats: the peak plateaus (6-connected voxels of one non-zero value without a
greater face neighbour) with value, count, centroid and box, checked against plateaus found
with scipy.ndimage; and the slices that keep the plateau voxels only."""

import os
import unittest

import numpy as np
from scipy import ndimage

from suite_test import SuiteCase, run
from vol_labels_support import (box_of, huge_slice_stack, run_limited, run_on_stack,
                                write_stack)

USAGE = "usage : vol_cluster_stats directory nameFile {directory}"
FACES = ndimage.generate_binary_structure(3, 1)


def expected_peaks(volume):
    """The plateau records, and the mask of all plateau voxels."""
    greatest = ndimage.maximum_filter(np.pad(volume.astype(np.int64), 1), footprint=FACES,
                                      mode="constant")[1:-1, 1:-1, 1:-1]
    records, kept = [], np.zeros(volume.shape, bool)
    for value in np.unique(volume[volume > 0]):
        labels, k = ndimage.label(volume == value, FACES)
        for i in range(1, k + 1):
            plateau = labels == i
            if (greatest[plateau] > value).any():
                continue
            z, y, x = np.nonzero(plateau)
            records.append((int(value), len(x), "%f" % x.mean(), "%f" % y.mean(), "%f" % z.mean())
                           + box_of(plateau))
            kept |= plateau
    return records, kept


class Plateaus(SuiteCase):
    def peaks(self, volume, slices=True):
        return run_on_stack(self, "vol_cluster_stats", volume, slices=slices)

    def test_random_stacks(self):
        rng = np.random.default_rng(5)
        for shape, top, dtype in [((6, 7, 8), 3, np.uint8), ((5, 9, 11), 6, np.uint8),
                                  ((4, 6, 40), 2, np.uint8), ((1, 12, 12), 4, np.uint8),
                                  ((7, 1, 5), 3, np.uint8), ((5, 6, 7), 1200, np.uint16)]:
            with self.subTest(shape=shape, top=top):
                volume = rng.integers(0, top + 1, shape).astype(dtype)
                volume.flat[0] = 1
                rows, kept, bits = self.peaks(volume)
                records, mask = expected_peaks(volume)
                self.assertEqual(sorted(rows), sorted(records))
                self.assertTrue((kept == np.where(mask, volume, 0)).all())
                self.assertEqual(bits, {8 if dtype == np.uint8 else 16})

    def test_single_voxel_and_the_order_of_the_peaks(self):
        volume = np.zeros((3, 4, 5), np.uint8)
        volume[2, 0, 0] = 9
        volume[1, 2, 3] = 5
        volume[0, 3, 1] = volume[0, 3, 2] = 7
        rows, _, _ = self.peaks(volume, slices=False)
        # Peaks in the order their first voxels come in the scan.
        self.assertEqual(rows, [
            (7, 2, "1.500000", "3.000000", "0.000000", 1, 3, 0, 2, 3, 0),
            (5, 1, "3.000000", "2.000000", "1.000000", 3, 2, 1, 3, 2, 1),
            (9, 1, "0.000000", "0.000000", "2.000000", 0, 0, 2, 0, 0, 2),
        ])

    def test_a_greater_face_neighbour_on_any_side(self):
        for offset in [(-1, 0, 0), (1, 0, 0), (0, -1, 0), (0, 1, 0), (0, 0, -1), (0, 0, 1)]:
            with self.subTest(offset=offset):
                volume = np.zeros((5, 5, 6), np.uint8)
                volume[2, 2, 2] = volume[2, 2, 3] = 5
                volume[(2 + offset[0], 2 + offset[1], 3 + offset[2])] = 6
                rows, _, _ = self.peaks(volume, slices=False)
                self.assertEqual([r[:2] for r in rows], [(6, 1)])

    def test_edge_contacts_and_faces_of_the_volume(self):
        volume = np.zeros((3, 4, 4), np.uint8)
        volume[0, 0, 0] = volume[0, 1, 1] = 4   # along an edge: two plateaus
        volume[2, 3, 3] = volume[1, 2, 2] = 4   # at a corner: two plateaus
        volume[2, 0, 3] = 2                     # at the faces of the volume
        rows, kept, _ = self.peaks(volume)
        self.assertEqual(len(rows), 5)
        self.assertTrue((kept == volume).all())

    def test_failures(self):
        stack = self.path("zeros")
        write_stack(stack, np.zeros((2, 3, 3), np.uint8))
        self.assertFails(run("vol_cluster_stats", stack, "-"), "no non-zero value area.")
        for args in ((), (stack,), (stack, "-", self.path(), "x")):
            self.assertUsage("vol_cluster_stats", USAGE, *args)
        ones = self.path("ones")
        write_stack(ones, np.ones((2, 3, 3), np.uint8))
        missing = self.path("missing")
        result = run("vol_cluster_stats", ones, "-", missing)
        self.assertFails(result, missing + "/s000.tif : file not stored.")
        self.assertEqual(result.out, b"1\n")

    def test_tiny_slice_claiming_a_huge_size(self):
        huge = huge_slice_stack(self.path("huge"))
        self.assertEqual(run_limited("vol_cluster_stats", huge, "-"),
                         (1, os.path.join(huge, "h.tif") + " : too few codes.\n"))


if __name__ == "__main__":
    unittest.main()
