"""img_hole_classify against independent readings of its four classes: enclosed holes from
scipy.ndimage.binary_fill_holes (4-connected background) and their count from
scipy.ndimage.label, the hull from scipy.spatial.ConvexHull of the corners of every object
pixel (a pixel whose centre lies on the hull belongs to it); the 2-bit palette image read back
through libtiff with its colour map."""

import unittest

import numpy as np
from scipy import ndimage
from scipy.spatial import ConvexHull

from plane_support import run_on
from suite_test import SuiteCase

USAGE = "usage : img_hole_classify orgTIFF rangeList {newTIFF}"
COLOURS = [[65535, 65535, 0, 0], [65535, 0, 65535, 0], [65535, 0, 0, 65535]]


def expected_classes(mask):
    """Class per pixel: 0 outside the hull, 1 background joined to the border, 2 hole, 3
    object; and the number of holes."""
    ys, xs = np.nonzero(mask)
    corners = np.concatenate([np.stack([xs + dx, ys + dy], 1) for dx in (0, 1) for dy in (0, 1)])
    hull = ConvexHull(corners)
    height, width = mask.shape
    cy, cx = np.mgrid[:height, :width] + 0.5
    centres = np.stack([cx.ravel(), cy.ravel()], 1)
    inside = (centres @ hull.equations[:, :2].T + hull.equations[:, 2] <= 1e-9).all(axis=1)
    holes = ndimage.binary_fill_holes(mask) & ~mask
    classes = np.where(inside.reshape(mask.shape), 1, 0)
    classes[holes] = 2
    classes[mask] = 3
    return classes, ndimage.label(holes)[1]


class HoleClassify(SuiteCase):
    def check(self, mask):
        values = np.where(mask, 90, 10).astype(np.uint8)
        result, image = run_on(self, "img_hole_classify", values, "50-100")
        self.assertOk(result)
        classes, holes = expected_classes(mask)
        counts = [int((classes == c).sum()) for c in (1, 2)]
        self.assertEqual(result.text, "%d\n%d\t%d\n%d\n" % (counts[0], counts[1], holes,
                                                           int(mask.sum())))
        self.assertEqual((image.bits, image.photometric), (2, 3))
        self.assertEqual(image.colormap.tolist(), COLOURS)
        np.testing.assert_array_equal(image.samples, classes)
        return classes

    def test_random_shapes(self):
        rng = np.random.default_rng(12)
        for shape, sigma, level in [((30, 40), 1.0, 0.5), ((50, 50), 2.0, 0.45),
                                    ((25, 60), 1.5, 0.55), ((40, 30), 0.7, 0.4),
                                    ((1, 30), 1.0, 0.5), ((30, 1), 1.0, 0.5)]:
            mask = ndimage.gaussian_filter(rng.random(shape), sigma) > level
            if mask.any():
                with self.subTest(shape=shape, sigma=sigma):
                    self.check(mask)
        for seed in range(6):
            mask = np.random.default_rng(seed).random((20, 23)) < 0.35
            with self.subTest(seed=seed):
                self.check(mask)

    def test_rings_and_openings(self):
        square_ring = np.zeros((9, 9), bool)
        square_ring[1:8, 1:8] = True
        square_ring[3:6, 3:6] = False
        yy, xx = np.mgrid[:11, :11]
        diagonal_ring = abs(yy - 5) + abs(xx - 5) == 4  # closed only through diagonal steps
        c_shape = square_ring.copy()
        c_shape[3:6, 6:8] = False
        for mask, holes in [(square_ring, 1), (diagonal_ring, 1), (c_shape, 0)]:
            classes = self.check(mask)
            self.assertEqual(ndimage.label(classes == 2)[1], holes)
        self.assertGreater(int((classes[3:6, 6:8] == 1).sum()), 0, "the C's opening is class 1")

    def test_single_pixel_and_empty_object(self):
        mask = np.zeros((5, 7), bool)
        mask[2, 3] = True
        result, image = run_on(self, "img_hole_classify", mask * 60, "60")
        self.assertEqual(result.text, "0\n0\t0\n1\n")
        self.assertEqual(image.samples.tolist(), (mask * 3).tolist())
        result, image = run_on(self, "img_hole_classify", np.full((5, 7), 3), "60")
        self.assertOk(result)
        self.assertEqual(result.text, "0\n0\t0\n0\n")
        self.assertEqual((image.bits, int(image.samples.max())), (1, 0))

    def test_failures(self):
        self.assertUsage("img_hole_classify", USAGE, "a.tif")
        self.assertUsage("img_hole_classify", USAGE, "a.tif", "1", "b.tif", "c")
        result, _ = run_on(self, "img_hole_classify", np.ones((3, 3)), "1,x")
        self.assertFails(result, "bad range list.")


if __name__ == "__main__":
    unittest.main()
