"""img_onion_layers_full and img_onion_layers_lite against
scipy.ndimage.distance_transform_cdt (taxicab for the full build, chessboard for the lite
build, outside the image counting as background), the depth of the written map, the empty
object of each build; img_label_thickness against the largest taxicab distance per label."""

import unittest

import numpy as np
from scipy import ndimage

from plane_support import rows_of, run_on, write_image
from suite_test import SuiteCase, run

FULL, LITE = "img_onion_layers_full", "img_onion_layers_lite"
METRIC = {FULL: "taxicab", LITE: "chessboard"}


def layers_of(mask, name):
    return ndimage.distance_transform_cdt(np.pad(mask, 1), metric=METRIC[name])[1:-1, 1:-1]


def depth_for(layers):
    return 1 if layers <= 1 else next(b for b in (2, 4, 8, 16) if 2 ** b > layers)


class OnionLayers(SuiteCase):
    def check(self, name, mask, expected_layers=None):
        values = np.where(mask, 40, 7).astype(np.uint8)
        result, image = run_on(self, name, values, "30-50")
        self.assertOk(result)
        expected = layers_of(mask, name)
        layers = int(expected.max())
        if expected_layers is not None:
            self.assertEqual(layers, expected_layers)
        self.assertEqual(result.text, "%d\n" % layers)
        self.assertEqual(image.bits, depth_for(layers))
        np.testing.assert_array_equal(image.samples, expected)

    def test_shapes_against_scipy(self):
        rng = np.random.default_rng(8)
        yy, xx = np.mgrid[:41, :41]
        disc = np.hypot(yy - 20, xx - 20) <= 19
        blobs = ndimage.gaussian_filter(rng.random((60, 70)), 2) > 0.45
        for mask in (disc, blobs, rng.random((30, 30)) < 0.8, np.ones((9, 40), bool)):
            for name in (FULL, LITE):
                with self.subTest(name=name, shape=mask.shape):
                    self.check(name, mask)

    def test_small_shapes(self):
        square5, square3, single = (np.zeros((9, 9), bool) for _ in range(3))
        square5[2:7, 2:7] = True
        square3[3:6, 3:6] = True
        single[4, 4] = True
        yy, xx = np.mgrid[:9, :9]
        diamond = abs(yy - 4) + abs(xx - 4) <= 2
        for mask, full, lite in [(square5, 3, 3), (square3, 2, 2), (single, 1, 1),
                                 (diamond, 3, 2)]:
            self.check(FULL, mask, full)
            self.check(LITE, mask, lite)

    def test_empty_object(self):
        result, _ = run_on(self, FULL, np.zeros((5, 5)), "1")
        self.assertFails(result, "no object area.")
        result, image = run_on(self, LITE, np.zeros((5, 5)), "1")
        self.assertOk(result)
        self.assertEqual(result.text, "1\n")
        self.assertEqual((image.bits, int(image.samples.max())), (1, 0))

    def test_failures(self):
        for name in (FULL, LITE):
            usage = "usage : %s orgTIFF rangeList {newTIFF}" % name
            self.assertUsage(name, usage, "a.tif")
            self.assertUsage(name, usage, "a.tif", "1", "b.tif", "c")
            result, _ = run_on(self, name, np.ones((2, 2)), "9-1")
            self.assertFails(result, "bad range list.")


class LabelThickness(SuiteCase):
    def thickness(self, labels, bits=16):
        write_image(self.path("labels.tif"), labels, bits)
        result = run("img_label_thickness", self.path("labels.tif"))
        self.assertOk(result)
        return rows_of(result)

    def test_against_distances(self):
        rng = np.random.default_rng(9)
        labels, _ = ndimage.label(ndimage.gaussian_filter(rng.random((50, 60)), 2) > 0.5)
        labels = labels * 37 % 65536
        # Two touching labels: only outside pixels and zeros peel.
        labels[40:46, 2:20] = 1000
        labels[40:46, 20:30] = 65535
        distance = layers_of(labels != 0, FULL)
        expected = [(int(v), int(distance[labels == v].max()))
                    for v in np.unique(labels) if v]
        self.assertEqual(self.thickness(labels), expected)

    def test_touching_squares(self):
        labels = np.zeros((5, 8), int)
        labels[1:4, 1:4] = 5
        labels[1:4, 4:7] = 7
        self.assertEqual(self.thickness(labels, 8), [(5, 2), (7, 2)])
        labels[1:4, 4:7] = 0
        self.assertEqual(self.thickness(labels, 8), [(5, 2)])
        labels[2, 2] = 0
        self.assertEqual(self.thickness(labels, 8), [(5, 1)])

    def test_failures(self):
        self.assertUsage("img_label_thickness", "usage : img_label_thickness TIFF")
        self.assertUsage("img_label_thickness", "usage : img_label_thickness TIFF", "a", "b")
        write_image(self.path("zero.tif"), np.zeros((3, 3)))
        self.assertFails(run("img_label_thickness", self.path("zero.tif")), "no object area.")


if __name__ == "__main__":
    unittest.main()
