"""img_close_equal, img_open_equal, img_open_unequal and img_outer_peel against
scipy.ndimage's binary_dilation, binary_erosion (outside the image is background) and
binary_fill_holes with the 4-neighbour cross: the printed boxes, the 1-bit result images, the
size checks and the refusals."""

import unittest

import numpy as np
from scipy import ndimage

from plane_support import box_of, rows_of, run_on
from suite_test import SuiteCase

CROSS = ndimage.generate_binary_structure(2, 1)


def erode(mask, steps):
    return ndimage.binary_erosion(mask, CROSS, steps, border_value=0) if steps else mask


def dilate(mask, steps):
    return ndimage.binary_dilation(mask, CROSS, steps) if steps else mask


def pad(mask, margin):
    return np.pad(mask, margin)


def shifted_box(mask, margin):
    return tuple(v - margin for v in box_of(mask))


def blobs(rng, shape, sigma=1.5):
    return ndimage.gaussian_filter(rng.random(shape), sigma) > 0.5


class Morphology(SuiteCase):
    def run_mask(self, name, mask, *counts):
        values = np.where(mask, 200, 3).astype(np.uint8)
        return run_on(self, name, values, "100-255", *counts)

    def expect(self, result, image, boxes, result_mask):
        self.assertOk(result)
        self.assertEqual(rows_of(result), boxes)
        self.assertEqual(image.bits, 1)
        np.testing.assert_array_equal(image.samples, result_mask.astype(int))

    def test_closing(self):
        rng = np.random.default_rng(3)
        for shape, layers in [((30, 40), 0), ((30, 40), 1), ((25, 33), 3), ((20, 20), 7)]:
            mask = blobs(rng, shape)
            padded = dilate(pad(mask, layers), layers)
            closed = erode(padded, layers)
            expected = closed[layers:layers + shape[0], layers:layers + shape[1]]
            with self.subTest(shape=shape, layers=layers):
                result, image = self.run_mask("img_close_equal", mask, layers)
                self.expect(result, image, [box_of(mask), shifted_box(padded, layers),
                                            shifted_box(closed, layers)], expected)

    def test_opening(self):
        rng = np.random.default_rng(4)
        for shape, layers in [((30, 40), 1), ((40, 40), 2), ((64, 50), 4)]:
            mask = blobs(rng, shape, 3)
            eroded = erode(mask, layers)
            opened = dilate(eroded, layers)
            with self.subTest(shape=shape, layers=layers):
                result, image = self.run_mask("img_open_equal", mask, layers)
                self.expect(result, image, [box_of(mask), box_of(eroded), box_of(opened)], opened)

    def test_unequal_opening_writes_the_final_box(self):
        rng = np.random.default_rng(5)
        for erosion, dilation in [(1, 3), (2, 2), (3, 1), (0, 2)]:
            mask = blobs(rng, (40, 50), 3)
            margin = max(0, dilation - erosion)
            eroded = erode(pad(mask, margin), erosion)
            final = dilate(eroded, dilation)
            x0, y0, x1, y1 = box_of(final)
            with self.subTest(erosion=erosion, dilation=dilation):
                result, image = self.run_mask("img_open_unequal", mask, erosion, dilation)
                self.expect(result, image, [box_of(mask), shifted_box(eroded, margin),
                                            shifted_box(final, margin)],
                            final[y0:y1 + 1, x0:x1 + 1])
        # No erosion: the image is the object's box grown by the dilations.
        mask = np.zeros((10, 10), bool)
        mask[3:6, 4:8] = True
        result, image = self.run_mask("img_open_unequal", mask, 0, 2)
        self.assertEqual((image.width, image.height), (4 + 4, 3 + 4))

    def test_outer_peel_fills_holes_then_peels(self):
        rng = np.random.default_rng(6)
        yy, xx = np.mgrid[:21, :21]
        radius = np.hypot(yy - 10, xx - 10)
        ring = (radius <= 9) & (radius > 6)
        for mask, thickness in [(ring, 0), (ring, 1), (blobs(rng, (40, 40), 2), 2),
                                (~blobs(rng, (30, 30), 2), 1)]:
            filled = ndimage.binary_fill_holes(mask)
            peeled = erode(filled, thickness)
            with self.subTest(thickness=thickness):
                result, image = self.run_mask("img_outer_peel", mask, thickness)
                self.expect(result, image, [box_of(mask), box_of(peeled)], peeled)

    def test_open_equal_of_squares_bars_and_a_plus(self):
        square = np.zeros((10, 10), bool)
        square[2:6, 3:7] = True
        opened = square.copy()
        opened[[2, 2, 5, 5], [3, 6, 3, 6]] = False
        result, image = self.run_mask("img_open_equal", square, 1)
        self.expect(result, image, [(3, 2, 6, 5), (4, 3, 5, 4), (3, 2, 6, 5)], opened)

        small, bar, plus = np.zeros((8, 8), bool), np.zeros((8, 20), bool), np.zeros((23, 23), bool)
        small[2:5, 2:5] = True
        bar[3:5, 1:19] = True
        plus[11, 1:22] = plus[1:22, 11] = True
        for mask, layers, printed in [(small, 1, [(2, 2, 4, 4)]), (bar, 1, [(1, 3, 18, 4)]),
                                      (plus, 2, [(1, 1, 21, 21)]),
                                      (bar, 0, None)]:
            with self.subTest(layers=layers, shape=mask.shape):
                result, _ = self.run_mask("img_open_equal", mask, layers)
                if printed is None:
                    self.assertOk(result)
                    continue
                self.assertFails(result, "missing object area.")
                self.assertEqual(rows_of(result), printed)
        line = np.zeros((5, 9), bool)
        line[2, 1:8] = True
        result, _ = self.run_mask("img_open_equal", line, 0)
        self.assertFails(result, "missing object area.")

    def test_closing_at_the_image_border(self):
        mask = np.zeros((6, 8), bool)
        mask[0:3, 0:8] = True
        result, image = self.run_mask("img_close_equal", mask, 2)
        self.assertOk(result)
        self.assertEqual(rows_of(result), [(0, 0, 7, 2), (-2, -2, 9, 4), (0, 0, 7, 2)])
        np.testing.assert_array_equal(image.samples, mask.astype(int))

    def test_refusals(self):
        mask = np.zeros((6, 6), bool)
        mask[1:5, 1:5] = True
        cases = [
            ("img_close_equal", ("-1",), "bad layers."),
            ("img_open_equal", ("-3",), "bad layers."),
            ("img_open_unequal", ("1", "-1"), "bad layers."),
            ("img_open_unequal", ("-1", "1"), "bad layers."),
            ("img_outer_peel", ("-1",), "bad thickness."),
            ("img_close_equal", ("100000000000",), "no allocatable memory for cell."),
            ("img_open_unequal", ("0", "9223372036854775807"), "no allocatable memory for cell."),
        ]
        for name, counts, message in cases:
            with self.subTest(name=name, counts=counts):
                result, _ = self.run_mask(name, mask, *counts)
                self.assertFails(result, message)
        for name, counts in [("img_close_equal", ("1",)), ("img_open_equal", ("1",)),
                             ("img_open_unequal", ("1", "1")), ("img_outer_peel", ("1",))]:
            with self.subTest(name=name):
                result, _ = self.run_mask(name, np.zeros((4, 4), bool), *counts)
                self.assertFails(result, "no object area.")
        # Text that is no number counts 0.
        result, image = self.run_mask("img_close_equal", mask, "many")
        self.assertEqual(rows_of(result), [(1, 1, 4, 4)] * 3)

    def test_usage_lines(self):
        for name, usage, counts in [
                ("img_close_equal", "usage : img_close_equal orgTIFF rangeList layers {newTIFF}", 1),
                ("img_open_equal", "usage : img_open_equal orgTIFF rangeList layers {newTIFF}", 1),
                ("img_open_unequal",
                 "usage : img_open_unequal orgTIFF rangeList erosion dilation {newTIFF}", 2),
                ("img_outer_peel", "usage : img_outer_peel orgTIFF rangeList thickness {newTIFF}", 1)]:
            self.assertUsage(name, usage, "a.tif", "1")
            self.assertUsage(name, usage, "a.tif", "1", *(["1"] * counts), "b.tif", "c")


if __name__ == "__main__":
    unittest.main()
