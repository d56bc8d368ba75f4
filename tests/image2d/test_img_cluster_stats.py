"""img_cluster_stats against skimage.morphology.local_maxima with 4-connectivity: the
regional-maximum plateaus of non-zero value (value, count, centroid, box), and the masked
image read back through libtiff at the input's depth."""

import unittest

import numpy as np
from scipy import ndimage
from skimage.morphology import local_maxima

from plane_support import box_of, rows_of, run_on
from suite_test import SuiteCase, run


def expected_plateaus(values):
    maxima = local_maxima(values, connectivity=1, allow_borders=True) & (values > 0)
    labels, k = ndimage.label(maxima)
    found = []
    for i in range(1, k + 1):
        where = labels == i
        ys, xs = np.nonzero(where)
        found.append((int(values[where][0]), int(where.sum()), round(xs.mean(), 6),
                      round(ys.mean(), 6)) + box_of(where))
    return sorted(found), maxima


class ClusterStats(SuiteCase):
    def check(self, values, bits=8):
        result, image = run_on(self, "img_cluster_stats", values, bits=bits)
        self.assertOk(result)
        rows = rows_of(result)
        expected, maxima = expected_plateaus(values)
        self.assertEqual(rows[0], (len(expected),))
        self.assertEqual(sorted(rows[1:]), expected)
        self.assertEqual(image.bits, bits)
        np.testing.assert_array_equal(image.samples, np.where(maxima, values, 0))

    def test_random_images(self):
        rng = np.random.default_rng(21)
        for shape, top in [((20, 30), 3), ((40, 40), 6), ((1, 40), 3), ((40, 1), 3),
                           ((64, 48), 2)]:
            smooth = ndimage.uniform_filter(rng.integers(0, top + 1, shape) * 1.0, 3)
            with self.subTest(shape=shape):
                self.check(np.round(smooth).astype(int))
        self.check(rng.integers(0, 15, (30, 30)), bits=4)
        self.check(rng.integers(0, 3, (33, 17)) * 20000, bits=16)

    def test_binary_image_lists_every_component(self):
        mask = np.random.default_rng(2).random((25, 25)) < 0.4
        self.check(mask.astype(int), bits=1)
        rows = rows_of(run("img_cluster_stats", self.path("in.tif")))
        self.assertEqual(rows[0], (ndimage.label(mask)[1],))

    def test_touching_plateaus_and_spirals(self):
        values = np.zeros((5, 9), int)
        values[1:4, 1:4] = 5
        values[1:4, 4:7] = 7
        result, _ = run_on(self, "img_cluster_stats", values)
        self.assertEqual(rows_of(result), [(1,), (7, 9, 5.0, 2.0, 4, 1, 6, 3)])
        # A serpentine plateau whose rows join at alternate ends, with a higher pixel at its
        # far end: one long set that ends under the sink.
        snake = np.zeros((41, 41), int)
        snake[::2, :] = 4
        snake[1::4, -1] = 4
        snake[3::4, 0] = 4
        self.check(snake)
        snake[-1, 20] = 9
        self.check(snake)

    def test_failures(self):
        self.assertUsage("img_cluster_stats", "usage : img_cluster_stats TIFF {TIFF}")
        self.assertUsage("img_cluster_stats", "usage : img_cluster_stats TIFF {TIFF}", "a", "b", "c")
        result, _ = run_on(self, "img_cluster_stats", np.zeros((4, 4)))
        self.assertFails(result, "no non-zero value area.")


if __name__ == "__main__":
    unittest.main()
