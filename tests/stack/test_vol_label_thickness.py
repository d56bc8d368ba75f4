"""vol_label_thickness: per label value, the last of the simultaneous 6-neighbour erosion
steps after which a voxel of that value was left, checked against repeated erosions with
scipy.ndimage."""

import os
import unittest

import numpy as np
from scipy import ndimage

from suite_test import SuiteCase, run
from vol_labels_support import huge_slice_stack, run_limited, write_stack

USAGE = "usage : vol_label_thickness directory nameFile"
FACES = ndimage.generate_binary_structure(3, 1)


def expected_steps(volume):
    """value -> step: 1 for every value present, r for each survivor of erosion step r."""
    steps = {int(v): 1 for v in np.unique(volume[volume > 0])}
    alive, step = volume > 0, 1
    while alive.any():
        step += 1
        alive = ndimage.binary_erosion(alive, FACES, border_value=0)
        for v in np.unique(volume[alive]):
            steps[int(v)] = step
    return steps


class Thickness(SuiteCase):
    def steps(self, volume):
        self.runs = getattr(self, "runs", 0) + 1
        stack = self.path("in%d" % self.runs)
        write_stack(stack, volume)
        result = self.assertOk(run("vol_label_thickness", stack, "-"))
        return {int(v): int(t) for v, t in (line.split("\t") for line in result.text.splitlines())}

    def test_cubes_slabs_and_faces(self):
        cube = np.zeros((7, 7, 7), np.uint16)
        cube[1:6, 1:6, 1:6] = 3
        slabs = np.zeros((9, 9, 9), np.uint16)
        slabs[1:8, 1:8, 1:4] = 1
        slabs[1:8, 1:8, 4:8] = 2  # touching slabs erode only from the faces that meet 0
        faces = np.full((4, 5, 6), 7, np.uint16)
        faces[1:3, 1:4, 1:5] = 8  # 7 only on the faces of the volume
        cases = {
            "zeros": (np.zeros((3, 3, 3), np.uint16), {}),
            "cube_in_zeros": (cube, {3: 3}),
            "cube_filling_the_volume": (np.full((5, 5, 5), 3, np.uint16), {3: 3}),
            "touching_slabs": (slabs, {1: 3, 2: 4}),
            "values_on_faces_only": (faces, {7: 1, 8: 2}),
            "high_labels": (np.full((1, 1, 1), 65535, np.uint16), {65535: 1}),
        }
        for name, (volume, steps) in cases.items():
            with self.subTest(name):
                self.assertEqual(self.steps(volume), steps)

    def test_random_label_stacks(self):
        rng = np.random.default_rng(2)
        for shape in [(9, 10, 11), (12, 12, 5), (1, 8, 8), (6, 6, 30)]:
            with self.subTest(shape=shape):
                blobs = ndimage.gaussian_filter(rng.random(shape), 1.2) > 0.5
                labels = rng.integers(1, 6, shape) * blobs
                self.assertEqual(self.steps(labels.astype(np.uint16)), expected_steps(labels))

    def test_failures(self):
        for args in ((), ("a",), ("a", "b", "c")):
            self.assertUsage("vol_label_thickness", USAGE, *args)

    def test_tiny_slice_claiming_a_huge_size(self):
        huge = huge_slice_stack(self.path("huge"))
        self.assertEqual(run_limited("vol_label_thickness", huge, "-"),
                         (1, os.path.join(huge, "h.tif") + " : too few codes.\n"))


if __name__ == "__main__":
    unittest.main()
