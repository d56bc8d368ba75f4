"""vol_outer_peel_planar and vol_outer_peel_spatial: enclosed background filled, then layers
peeled from the outside only, against scipy.ndimage (binary_fill_holes and binary_erosion),
the edge cases and the failures."""

import os
import unittest

import numpy as np
import scipy.ndimage as ndi

from morph_fixtures import blobs, box, check_huge_claim, erode, read_stack, write_stack
from suite_test import SuiteCase, run

SQUARE = ndi.generate_binary_structure(2, 1)  # the four edge neighbours of a slice


def planar_expected(obj, thickness):
    """Per slice: holes filled, then `thickness` layers peeled; a slice whose box is at most
    2T wide or high loses its object."""
    result = np.zeros_like(obj)
    for z, plane in enumerate(obj):
        if not plane.any():
            continue
        y, x = np.nonzero(plane)
        if x.max() - x.min() <= 2 * thickness or y.max() - y.min() <= 2 * thickness:
            continue
        filled = ndi.binary_fill_holes(plane, SQUARE)
        result[z] = ndi.binary_erosion(filled, SQUARE, iterations=thickness) if thickness \
            else filled
    return result


def hollow_cube(size=10, wall=2, pad=1):
    volume = np.zeros((size + 2 * pad,) * 3, bool)
    inner = slice(pad + wall, pad + size - wall)
    volume[pad:pad + size, pad:pad + size, pad:pad + size] = True
    volume[inner, inner, inner] = False
    return volume


class Agreement(SuiteCase):
    """Random balls (cut by the faces of the stack) with cavities and holes punched into
    them, 35 slices so that the volume spans three groups of 16 slices."""

    def setUp(self):
        super().setUp()
        shape = (35, 21, 24)
        rng = np.random.default_rng(11)
        obj = blobs(shape, 9, seed=4, radius=(4, 8))
        obj &= rng.random(shape) > 0.08  # small cavities and holes
        values = np.where(obj, 40, 0)
        values[rng.random(shape) < 0.02] = 41  # unselected as well
        self.obj = values == 40
        self.names = write_stack(self.path("in"), values)

    def test_against_fill_holes_and_erosion(self):
        filled = ndi.binary_fill_holes(self.obj)  # six-neighbour background, faces outside
        self.assertGreater((filled & ~self.obj).sum(), 50)
        cases = [("vol_outer_peel_spatial", lambda t: erode(filled, t), (0, 1, 3)),
                 ("vol_outer_peel_planar", lambda t: planar_expected(self.obj, t), (0, 1, 2))]
        for program, expected_for, thicknesses in cases:
            for thickness in thicknesses:
                with self.subTest(program=program, thickness=thickness):
                    out = self.path("%s_%d" % (program, thickness))
                    os.mkdir(out)
                    result = self.assertOk(run(program, self.path("in"), "-", "40", thickness,
                                               out))
                    expected = expected_for(thickness)
                    self.assertEqual(result.text, box(self.obj) + box(expected))
                    np.testing.assert_array_equal(read_stack(out, self.names, bits=1),
                                                  expected)


class EdgeCases(SuiteCase):
    def stack(self, volume, name="in"):
        return self.path(name), write_stack(self.path(name), np.asarray(volume, int))

    def peel(self, program, volume, thickness, selection="1"):
        self.runs = getattr(self, "runs", 0) + 1
        src, names = self.stack(volume, "in%d" % self.runs)
        out = self.path("out%d" % self.runs)
        os.mkdir(out)
        result = run(program, src, "-", selection, thickness, out)
        return result, read_stack(out, names, bits=1) if result.status == 0 else None

    def test_planar_ring(self):
        ring = np.zeros((1, 12, 12), bool)
        ring[0, 1:11, 1:11] = True
        ring[0, 2:10, 2:10] = False
        for thickness, square in ((0, (1, 11)), (1, (2, 10))):
            result, written = self.peel("vol_outer_peel_planar", ring, thickness)
            self.assertOk(result)
            expected = np.zeros_like(ring)
            expected[0, square[0]:square[1], square[0]:square[1]] = True
            np.testing.assert_array_equal(written, expected)
            self.assertEqual(result.text, box(ring) + box(expected))

    def test_spatial_hollow_cube(self):
        cube = hollow_cube()
        result, written = self.peel("vol_outer_peel_spatial", cube, 1)
        self.assertOk(result)
        expected = np.zeros_like(cube)
        expected[2:10, 2:10, 2:10] = True
        np.testing.assert_array_equal(written, expected)
        self.assertEqual(result.text, "1\t1\t1\t10\t10\t10\n2\t2\t2\t9\t9\t9\n")

    def test_cavity_gaps(self):
        """A one-voxel hole through the wall opens the cavity to the outside; a hole whose
        cavity side is plugged meets the cavity only along edges, so the cavity is filled."""
        open_cube = hollow_cube(wall=1)
        open_cube[1, 5, 5] = False  # through the bottom wall
        result, written = self.peel("vol_outer_peel_spatial", open_cube, 0)
        self.assertOk(result)
        np.testing.assert_array_equal(written, open_cube)

        edge_only = hollow_cube(wall=1, pad=2)
        edge_only[2, 6, 6] = False  # the hole in the bottom wall ...
        edge_only[3, 6, 6] = True   # ... plugged from the cavity side
        result, written = self.peel("vol_outer_peel_spatial", edge_only, 0)
        self.assertOk(result)
        expected = np.zeros_like(edge_only)
        expected[2:12, 2:12, 2:12] = True
        expected[2, 6, 6] = False  # the hole itself belongs to the outside
        np.testing.assert_array_equal(written, expected)

    def test_planar_thin_slices_lose_their_object(self):
        volume = np.zeros((3, 9, 9), bool)
        volume[0, 2:7, 1:6] = True  # 5 columns: extent 4 = 2T for T = 2
        volume[1, 1:8, 1:8] = True  # survives two layers
        volume[2, 4, 1:8] = True    # a single row
        result, written = self.peel("vol_outer_peel_planar", volume, 2)
        self.assertOk(result)
        self.assertFalse(written[0].any())
        self.assertFalse(written[2].any())
        self.assertEqual(result.text, box(volume) + "3\t3\t1\t5\t5\t1\n")
        result, written = self.peel("vol_outer_peel_planar", volume, 0)
        self.assertOk(result)
        np.testing.assert_array_equal(written[:2], volume[:2])
        self.assertFalse(written[2].any())

    def test_failures(self):
        flat = np.zeros((3, 5, 5), bool)
        flat[1, 1:4, 1:4] = True
        result, _ = self.peel("vol_outer_peel_spatial", flat, 0)
        self.assertFails(result, "missing object area.")
        self.assertEqual(result.text, "1\t1\t1\t3\t3\t1\n")
        # The planar program writes every slice before it reports an empty selection.
        empty = np.zeros((2, 3, 3), int)
        src, names = self.stack(empty, "empty")
        out = self.path("empty_out")
        os.mkdir(out)
        self.assertFails(run("vol_outer_peel_planar", src, "-", "1", "0", out), "no object area.")
        np.testing.assert_array_equal(read_stack(out, names, bits=1), empty)
        self.assertFails(run("vol_outer_peel_spatial", src, "-", "1", "0"), "no object area.")
        # Every slice too thin for the layers: the result is empty.
        result = run("vol_outer_peel_planar", src, "-", "0", "1")
        self.assertFails(result, "missing object area.")
        self.assertEqual(result.text, "0\t0\t0\t2\t2\t1\n")
        # Three layers would leave nothing of a 7 x 7 x 7 cube (extent 6 = 2T).
        cube = np.ones((7, 7, 7), bool)
        result, _ = self.peel("vol_outer_peel_spatial", cube, 3)
        self.assertFails(result, "missing object area.")
        for program in ("vol_outer_peel_planar", "vol_outer_peel_spatial"):
            usage = "usage : %s orgDir nameFile rangeList thickness {newDir}" % program
            with self.subTest(program):
                self.assertFails(run(program, src, "-", "1", "-1"), "bad thickness.")
                self.assertUsage(program, usage, src, "-", "1")
                self.assertUsage(program, usage, src, "-", "1", "0", "d", "e")

    def test_erosion_that_leaves_nothing(self):
        """Spatial: an object whose box passes the size check but whose first layer removes
        every voxel fails; a diagonal line of voxels."""
        line = np.zeros((6, 6, 6), bool)
        for i in range(6):
            line[i, i, i] = True
        result, _ = self.peel("vol_outer_peel_spatial", line, 1)
        self.assertFails(result, "missing object area.")
        self.assertEqual(result.text, "0\t0\t0\t5\t5\t5\n")

    def test_slice_claiming_more_than_its_file_holds(self):
        check_huge_claim(self, [
            ("vol_outer_peel_planar", ("1", "0")), ("vol_outer_peel_spatial", ("1", "0"))])


if __name__ == "__main__":
    unittest.main()
