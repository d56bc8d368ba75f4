"""vol_onion_layers_faces and vol_onion_layers_spatial: layer maps against repeated
scipy.ndimage.binary_erosion (layer k + 1 is what one erosion of layer k and deeper keeps),
the bit depth of the written maps, the edge cases and the failures."""

import os
import unittest

import numpy as np

from morph_fixtures import (CROSS, CUBE, blobs, check_huge_claim, erode, read_slice, read_stack,
                            write_stack)
from suite_test import SuiteCase, run

PROGRAMS = {"vol_onion_layers_faces": CROSS, "vol_onion_layers_spatial": CUBE}


def layer_map(obj, structure):
    """Every voxel counts the erosions it survives, plus one; outside the stack is
    background."""
    layers = np.zeros(obj.shape, int)
    current = obj.copy()
    while current.any():
        layers += current
        current = erode(current, 1, structure)
    return layers


def depth_for(layers):
    bits = 1
    while 2 ** bits <= layers:
        bits *= 2
    return bits


class LayerMaps(SuiteCase):
    def stack(self, volume):
        self.runs = getattr(self, "runs", 0) + 1
        src = self.path("in%d" % self.runs)
        return src, write_stack(src, np.asarray(volume, int))

    def layers(self, program, volume, selection="1"):
        """Runs the program with an output directory; returns its result and the map."""
        src, names = self.stack(volume)
        out = src + "_out"
        os.mkdir(out)
        result = run(program, src, "-", selection, out)
        if result.status != 0:
            return result, None
        count = int(result.text)
        return result, read_stack(out, names, bits=depth_for(count))

    def test_random_objects_against_repeated_erosion(self):
        """Balls cut by the faces of a 34-slice stack, the unselected voxels holding other
        values (1000 among them), which never reach the map."""
        shape = (34, 22, 20)
        obj = blobs(shape, 10, seed=21, radius=(3, 9))
        rng = np.random.default_rng(2)
        values = np.where(obj, 5, rng.choice([0, 1000, 6], size=shape))
        for program, structure in PROGRAMS.items():
            with self.subTest(program):
                result, written = self.layers(program, values, "2-5")
                self.assertOk(result)
                expected = layer_map(obj, structure)
                self.assertGreaterEqual(expected.max(), 4)  # written with 4 or 8 bits
                self.assertEqual(result.text, "%d\n" % expected.max())
                np.testing.assert_array_equal(written, expected)

    def test_cubes(self):
        cube = np.ones((5, 5, 5), bool)
        cornerless = np.ones((3, 3, 3), bool)
        for corner in np.ndindex(2, 2, 2):
            cornerless[tuple(2 * np.array(corner))] = False
        voxel = np.zeros((3, 3, 3), bool)
        voxel[1, 1, 1] = True
        big = np.ones((31, 31, 31), bool)  # the centre is layer 16: 8 bits
        cases = [("cube", cube, 3, 3), ("cornerless", cornerless, 2, 1),
                 ("voxel", voxel, 1, 1), ("big", big, 16, 16)]
        for name, obj, faces, spatial in cases:
            for program, count in (("vol_onion_layers_faces", faces),
                                   ("vol_onion_layers_spatial", spatial)):
                with self.subTest(name=name, program=program):
                    result, written = self.layers(program, obj)
                    self.assertEqual(result.text, "%d\n" % count)
                    np.testing.assert_array_equal(written, layer_map(obj, PROGRAMS[program]))
        # The faces map of the 5 x 5 x 5 cube: the centre voxel is layer 3.
        _, written = self.layers("vol_onion_layers_faces", cube)
        self.assertEqual(written[2, 2, 2], 3)
        self.assertEqual(written[2, 2, 1], 2)

    def test_selection_touching_a_face_of_the_stack(self):
        volume = np.zeros((4, 6, 6), bool)
        volume[:, 1:5, 1:5] = True  # touches the first and the last slice
        for program in PROGRAMS:
            with self.subTest(program):
                result, written = self.layers(program, volume)
                self.assertOk(result)
                self.assertTrue((written[0][volume[0]] == 1).all())
                self.assertTrue((written[3][volume[3]] == 1).all())
                self.assertEqual(result.text, "2\n")

    def test_unselected_values_never_reach_the_map(self):
        """Unselected voxels outside the selection's box hold 1000; the written maps hold
        only 0, 1 and 2."""
        volume = np.full((5, 9, 9), 1000)
        volume[:, 1:8, 1:8] = 0
        volume[1:4, 2:7, 2:7] = 7
        for program in PROGRAMS:
            with self.subTest(program):
                result, written = self.layers(program, volume, "7")
                self.assertOk(result)
                self.assertEqual(result.text, "2\n")
                self.assertEqual(set(np.unique(written)), {0, 1, 2})

    def test_nothing_selected(self):
        empty = np.zeros((2, 3, 4), int)
        result, written = self.layers("vol_onion_layers_spatial", empty)
        self.assertOk(result)
        self.assertEqual(result.text, "1\n")
        np.testing.assert_array_equal(written, empty)
        result, _ = self.layers("vol_onion_layers_faces", empty)
        self.assertFails(result, "no object area.")

    def test_arguments(self):
        src, names = self.stack(np.ones((2, 2, 2), int))
        for program in PROGRAMS:
            usage = "usage : %s orgDir nameFile rangeList {newDir}" % program
            with self.subTest(program):
                self.assertUsage(program, usage, src, "-")
                self.assertUsage(program, usage, src, "-", "1", "out", "more")
                self.assertEqual(self.assertOk(run(program, src, "-", "1")).text, "1\n")
                self.assertFails(run(program, src, "-", "1-x"), "bad range list.")
                missing = self.path("absent")
                self.assertFails(run(program, src, "-", "1", missing),
                                 os.path.join(missing, names[0]) + " : file not stored.")
        # Layer maps of one layer are 1-bit slices.
        out = self.path("one")
        os.mkdir(out)
        self.assertOk(run("vol_onion_layers_faces", src, "-", "1", out))
        self.assertEqual(read_slice(os.path.join(out, names[0]))[1], 1)

    def test_slice_claiming_more_than_its_file_holds(self):
        check_huge_claim(self, [
            ("vol_onion_layers_faces", ("1",)), ("vol_onion_layers_spatial", ("1",))])


if __name__ == "__main__":
    unittest.main()
