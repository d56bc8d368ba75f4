"""vol_hole_labels: the 6-connected background regions that reach no face of the volume,
checked against scipy.ndimage.label of the background; the table (outside, object, holes by
decreasing size) and the label slices (0 outside, 1 object, holes by rank)."""

import os
import unittest

import numpy as np
from scipy import ndimage

from suite_test import SuiteCase, run
from vol_labels_support import (box_of, huge_slice_stack, run_limited, run_on_stack,
                                write_stack)

USAGE = "usage : vol_hole_labels directory nameFile rangeList {directory}"
FACES = ndimage.generate_binary_structure(3, 1)


def expected_table(selected):
    """Outside, object and hole records from scipy's labelling of the background."""
    depth, height, width = selected.shape
    labels, k = ndimage.label(~selected, FACES)
    faces = np.concatenate([labels[0].ravel(), labels[-1].ravel(), labels[:, 0].ravel(),
                            labels[:, -1].ravel(), labels[:, :, 0].ravel(),
                            labels[:, :, -1].ravel()])
    outside = set(faces.tolist()) - {0}

    def record(mask):
        if not mask.any():
            return (0, width - 1, height - 1, depth - 1, 0, 0, 0)
        return (int(mask.sum()),) + box_of(mask)

    holes = [i for i in range(1, k + 1) if i not in outside]
    return (record(np.isin(labels, list(outside))), record(selected),
            {i: record(labels == i) for i in holes}, labels)


class Holes(SuiteCase):
    def holes(self, selected, slices=True):
        return run_on_stack(self, "vol_hole_labels", selected.astype(np.uint8) * 3, "3",
                            slices=slices)

    def check(self, selected):
        rows, labels, bits = self.holes(selected)
        outside, obj, holes, expected = expected_table(selected)
        self.assertEqual(rows[:2], [outside, obj])
        self.assertEqual(sorted(rows[2:]), sorted(holes.values()))
        self.assertEqual([r[0] for r in rows[2:]],
                         sorted((h[0] for h in holes.values()), reverse=True))
        self.assertTrue((labels[selected] == 1).all())
        outside = np.isin(expected, list(holes), invert=True) & ~selected
        self.assertTrue((labels[outside] == 0).all())
        for i, record in holes.items():
            ranks = np.unique(labels[expected == i])
            self.assertEqual(len(ranks), 1)
            self.assertEqual(rows[int(ranks[0])], record)
        return rows, bits

    def test_random_stacks(self):
        rng = np.random.default_rng(11)
        for shape, density in [((7, 8, 9), 0.55), ((6, 10, 12), 0.7), ((9, 9, 9), 0.8),
                               ((1, 9, 9), 0.6), ((8, 1, 9), 0.6), ((8, 9, 1), 0.6),
                               ((2, 2, 2), 0.5), ((3, 3, 3), 0.9)]:
            with self.subTest(shape=shape, density=density):
                selected = rng.random(shape) < density
                selected.flat[0] = True
                rows, _ = self.check(selected)
                if 1 in shape or 2 in shape:
                    self.assertEqual(len(rows), 2, "no holes without an inner voxel")

    def test_hollow_cube_and_channels_to_every_face(self):
        cube = np.ones((7, 8, 9), bool)
        cube[2:5, 2:6, 2:7] = False
        rows, bits = self.check(cube)
        self.assertEqual(rows[2], (60, 2, 2, 2, 6, 5, 4))
        self.assertEqual(bits, {2})
        channels = {  # a one-voxel channel from the cavity to each face
            "x0": (3, 3, slice(0, 2)), "x_last": (3, 3, slice(7, 9)),
            "y0": (3, slice(0, 2), 3), "y_last": (3, slice(6, 8), 3),
            "z0": (slice(0, 2), 3, 3), "z_last": (slice(5, 7), 3, 3),
        }
        for face, where in channels.items():
            with self.subTest(face):
                open_cube = cube.copy()
                open_cube[where] = False
                rows, _ = self.check(open_cube)
                self.assertEqual(len(rows), 2)

    def test_holes_touching_at_an_edge_or_a_corner_stay_apart(self):
        block = np.ones((6, 6, 6), bool)
        block[1, 1, 1] = block[2, 2, 1] = False  # along an edge
        block[3, 3, 3] = block[4, 4, 4] = False  # at a corner
        block[1, 3, 4] = block[1, 4, 4] = False  # at a face: one hole of two voxels
        rows, bits = self.check(block)
        self.assertEqual([r[0] for r in rows], [0, 210, 2, 1, 1, 1, 1])
        self.assertEqual(bits, {4})

    def test_everything_selected_and_nothing(self):
        rows, labels, bits = self.holes(np.ones((2, 3, 4), bool))
        self.assertEqual(rows, [(0, 3, 2, 1, 0, 0, 0), (24, 0, 0, 0, 3, 2, 1)])
        self.assertTrue((labels == 1).all())
        self.assertEqual(bits, {1})
        stack = self.path("zeros")
        write_stack(stack, np.zeros((2, 3, 4), np.uint8))
        self.assertFails(run("vol_hole_labels", stack, "-", "1-"), "no object area.")

    def test_failures(self):
        stack = self.path("in")
        write_stack(stack, np.ones((2, 3, 3), np.uint8))
        for args in ((), (stack, "-"), (stack, "-", "1", self.path(), "x")):
            self.assertUsage("vol_hole_labels", USAGE, *args)
        self.assertFails(run("vol_hole_labels", stack, "-", "70000"), "bad range list.")
        missing = self.path("missing")
        result = run("vol_hole_labels", stack, "-", "1", missing)
        self.assertFails(result, missing + "/s000.tif : file not stored.")
        self.assertEqual(result.out, b"2\n")

    def test_tiny_slice_claiming_a_huge_size(self):
        huge = huge_slice_stack(self.path("huge"))
        self.assertEqual(run_limited("vol_hole_labels", huge, "-", "1"),
                         (1, os.path.join(huge, "h.tif") + " : too few codes.\n"))


if __name__ == "__main__":
    unittest.main()
