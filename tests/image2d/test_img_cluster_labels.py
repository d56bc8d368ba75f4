"""img_cluster_labels_linked and img_cluster_labels_rooted against scipy.ndimage.label with
4-connectivity: the records (background, then clusters by decreasing size, with counts and
boxes), the label image (every pixel holds its cluster's rank) and its depth, and where the two
builds differ (empty object, empty background box, formats, what is printed on failure)."""

import unittest

import numpy as np
from scipy import ndimage

from plane_support import box_of, rows_of, run_on
from suite_test import SuiteCase, run

BUILDS = ("img_cluster_labels_linked", "img_cluster_labels_rooted")


class ClusterLabels(SuiteCase):
    def check(self, name, selected, result, image):
        """Records and label image agree with scipy's 4-connected labelling of `selected`."""
        self.assertOk(result)
        rows = rows_of(result)
        self.assertEqual(rows[0], (len(rows) - 1,))
        records = rows[1:]
        expected, k = ndimage.label(selected)
        self.assertEqual(len(records), k + 1)
        height, width = selected.shape
        background = ~selected
        if background.any():
            self.assertEqual(records[0], (int(background.sum()),) + box_of(background))
        elif name.endswith("rooted"):
            self.assertEqual(records[0], (0, width, height, -1, -1))
        else:
            self.assertEqual(records[0], (0, width - 1, height - 1, 0, 0))
        sizes = np.bincount(expected.ravel(), minlength=k + 1)[1:]
        self.assertEqual([r[0] for r in records[1:]], sorted(sizes.tolist(), reverse=True))
        if image is None:
            return
        self.assertEqual(image.bits, next(b for b in (1, 2, 4, 8, 16) if k + 1 <= 2 ** b or b == 16))
        labels = image.samples
        self.assertTrue((labels[background] == 0).all())
        seen = set()
        for i in range(1, k + 1):
            ranks = np.unique(labels[expected == i])
            self.assertEqual(len(ranks), 1, "one cluster, one rank")
            rank = int(ranks[0])
            seen.add(rank)
            self.assertEqual(records[rank], (int(sizes[i - 1]),) + box_of(expected == i))
        self.assertEqual(seen, set(range(1, k + 1)))

    def test_random_images_against_scipy(self):
        rng = np.random.default_rng(5)
        for shape, density in [((9, 13), 0.3), ((40, 31), 0.55), ((1, 50), 0.5),
                               ((50, 1), 0.5), ((64, 64), 0.7), ((17, 200), 0.45),
                               # tall enough to be labelled in several strips of rows
                               ((1100, 23), 0.55), ((1030, 9), 0.7)]:
            values = rng.integers(0, 16, shape)
            selected = values < int(density * 16)
            range_list = "0-%d" % (int(density * 16) - 1)
            for name in BUILDS:
                with self.subTest(name=name, shape=shape):
                    result, image = run_on(self, name, values, range_list)
                    self.check(name, selected, result, image)
        # 16-bit and 12-bit images (held as 16-bit rows, the label image written into them).
        values = rng.integers(0, 65536, (37, 41))
        for bits, split in [(16, 10000), (12, 1000)]:
            samples = values % (1 << bits)
            selected = (samples < split) | (samples >= 3 * split)
            range_list = "0-%d,%d-" % (split - 1, 3 * split)
            for name in BUILDS:
                with self.subTest(name=name, bits=bits):
                    result, image = run_on(self, name, samples, range_list, bits=bits)
                    self.check(name, selected, result, image)

    def test_diagonal_pixels_are_separate_and_chains_resolve(self):
        # A checkerboard: every object pixel is its own cluster (4-connectivity), and a long
        # serpentine whose rows join at alternate ends makes long parent chains.
        checker = (np.indices((12, 12)).sum(axis=0) % 2).astype(bool)
        snake = np.zeros((301, 301), bool)
        snake[::2, :] = True
        snake[1::4, -1] = True
        snake[3::4, 0] = True
        comb = np.zeros((200, 400), bool)
        comb[:, ::2] = True
        comb[-1, :] = True
        tall_comb = np.zeros((1200, 12), bool)  # teeth that meet only in the last row
        tall_comb[:, ::2] = True
        tall_comb[-1, :] = True
        for selected in (checker, snake, comb, tall_comb):
            for name in BUILDS:
                with self.subTest(name=name, shape=selected.shape):
                    result, image = run_on(self, name, selected.astype(np.uint8) * 7, "7")
                    self.check(name, selected, result, image)

    def test_output_depth_follows_the_record_count(self):
        for clusters, bits in [(1, 1), (3, 2), (4, 4), (255, 8), (256, 16)]:
            selected = np.zeros((2, 2 * clusters), bool)
            selected[0, ::2] = True
            for name in BUILDS:
                with self.subTest(name=name, clusters=clusters):
                    result, image = run_on(self, name, selected.astype(np.uint8), "1")
                    self.assertEqual(image.bits, bits)
                    self.check(name, selected, result, image)

    def test_whole_image_object(self):
        for name in BUILDS:
            result, image = run_on(self, name, np.full((3, 5), 9), "9")
            self.check(name, np.ones((3, 5), bool), result, image)

    def test_no_object_pixel(self):
        linked, rooted = BUILDS
        result, _ = run_on(self, linked, np.zeros((4, 6)), "1-")
        self.assertFails(result, "no object area.")
        result, image = run_on(self, rooted, np.zeros((4, 6)), "1-")
        self.assertOk(result)
        self.assertEqual(result.text, "1\n24\t0\t0\t5\t3\n")
        self.assertEqual((image.bits, int(image.samples.max())), (1, 0))

    def test_failures(self):
        for name in BUILDS:
            usage = "usage : %s TIFF rangeList {TIFF}" % name
            self.assertUsage(name, usage)
            self.assertUsage(name, usage, "a.tif")
            self.assertUsage(name, usage, "a.tif", "1", "b.tif", "c")
            result, _ = run_on(self, name, np.ones((2, 2)), "1-x")
            self.assertFails(result, "bad range list.")
            self.assertFails(run(name, self.path("missing.tif"), "1"),
                             self.path("missing.tif") + " : file not found.")

    def test_record_count_printed_before_a_failed_write(self):
        # The linked build prints the number of records before it writes the image; the
        # rooted build prints nothing when the write fails.
        linked, rooted = BUILDS
        source = self.path("in.tif")
        run_on(self, linked, np.eye(3), "1", output=False)
        for name, printed in [(linked, "4\n"), (rooted, "")]:
            result = run(name, source, "1", self.path("no", "out.tif"))
            self.assertEqual(result.status, 1)
            self.assertEqual(result.text, printed)
            self.assertTrue(result.err.endswith(" : file not stored.\n"), result.err)


if __name__ == "__main__":
    unittest.main()
