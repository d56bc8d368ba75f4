"""vol_weighted_moments on stacks the tests write: the first line, the centroid, the direction
of the largest second moment and the semi-axes, against numpy's eigen-decomposition of the
moment tensor (the program searches directions, so the angles agree to a fraction of a degree)."""

import unittest

import numpy as np

from stack_slices import write_stack
from suite_test import SuiteCase, run

USAGE = "usage : vol_weighted_moments directory nameFile unitX unitY unitZ"


def reference(volume, units):
    """Total weight, centroid, eigenvalues and eigenvectors of the moment tensor of voxel
    boxes, in physical units."""
    w = volume.astype(float)
    n = w.sum()
    z, y, x = np.mgrid[0:volume.shape[0], 0:volume.shape[1], 0:volume.shape[2]].astype(float)
    coords = [(x + 0.5) * units[0], (y + 0.5) * units[1], (z + 0.5) * units[2]]
    mean = [(w * c).sum() / n for c in coords]
    centred = [c - m for c, m in zip(coords, mean)]
    tensor = np.array([[(w * a * b).sum() for b in centred] for a in centred])
    tensor += np.diag(n * np.asarray(units) ** 2 / 12)
    values, vectors = np.linalg.eigh(tensor)
    return n, np.array(mean), values, vectors


def elongated_blob(rng, shape):
    """Random weights fading away from a line through the middle in a random direction."""
    z, y, x = np.mgrid[0:shape[0], 0:shape[1], 0:shape[2]].astype(float)
    axis = rng.normal(size=3)
    axis /= np.linalg.norm(axis)
    offsets = [x - shape[2] / 2, y - shape[1] / 2, z - shape[0] / 2]
    along = sum(o * a for o, a in zip(offsets, axis))
    across = sum(o * o for o in offsets) - along ** 2
    return (rng.integers(0, 65536, shape) * np.exp(-across / 3)).astype(np.int64)


class Moments(SuiteCase):
    def moments(self, volume, units, bits=16, name="m"):
        names = write_stack(self.path(name), list(volume), bits)
        result = self.assertOk(run("vol_weighted_moments", self.path(name), names,
                                   *[repr(float(u)) for u in units]))
        lines = result.text.split("\n")
        self.assertEqual(len(lines), 3, result)
        return lines[0], [float(v) for v in lines[1].split("\t")]

    def test_row_of_equal_voxels(self):
        first, values = self.moments(np.full((1, 1, 10), 5), (1, 1, 1))
        self.assertEqual(first, "10\t1\t1\t50")
        self.assertEqual(values[:3], [5, 0.5, 0.5])
        self.assertLess(abs(values[3]), 0.001)
        self.assertLess(abs(values[4]), 0.001)
        self.assertEqual(values[6:], [0.645497, 0.645497, 6.45497])

    def test_random_stacks_against_eigh(self):
        rng = np.random.default_rng(10)
        for trial in range(12):
            shape = tuple(int(s) for s in rng.integers(3, 11, 3))
            volume = elongated_blob(rng, shape)
            units = rng.uniform(0.5, 2.0, 3)
            with self.subTest(trial=trial, shape=shape):
                first, values = self.moments(volume, units, name="r%d" % trial)
                n, mean, eigen, vectors = reference(volume, units)
                self.assertEqual(first, "%d\t%d\t%d\t%d" % (shape[2], shape[1], shape[0], n))
                np.testing.assert_allclose(values[:3], mean, rtol=1e-5)
                phi, theta, psi = np.radians(values[3:6])
                self.assertTrue(-180 < values[3] <= 180 and 0 <= values[4] <= 90)
                self.assertTrue(0 <= values[5] < 180)
                direction = np.array([np.cos(theta) * np.cos(phi),
                                      np.cos(theta) * np.sin(phi), np.sin(theta)])
                error = np.degrees(np.arccos(min(1.0, abs(direction @ vectors[:, 2]))))
                self.assertLess(error, 0.5)
                # The smallest axis, as an angle from u toward v in the plane across d.
                u = np.array([-np.sin(phi), np.cos(phi), 0])
                v = np.array([-np.sin(theta) * np.cos(phi), -np.sin(theta) * np.sin(phi),
                              np.cos(theta)])
                smallest = np.degrees(np.arctan2(vectors[:, 0] @ v, vectors[:, 0] @ u)) % 180
                gap = abs(smallest - values[5])
                self.assertLess(min(gap, 180 - gap), 0.5)
                np.testing.assert_allclose(values[6:], np.sqrt(5 * eigen / n), rtol=1e-4)

    def test_weights_and_units_scale_as_they_should(self):
        rng = np.random.default_rng(11)
        volume = elongated_blob(rng, (6, 7, 9)) // 2
        first, base = self.moments(volume, (1, 2, 3), name="a")
        first2, doubled = self.moments(volume * 2, (1, 2, 3), name="b")
        self.assertEqual(first2, "9\t7\t6\t%d" % (2 * volume.sum()))
        self.assertEqual(doubled, base)
        _, scaled = self.moments(volume, (2.5, 5, 7.5), name="c")
        np.testing.assert_allclose(scaled[:3], np.array(base[:3]) * 2.5, rtol=1e-5)
        np.testing.assert_allclose(scaled[3:6], base[3:6], atol=1e-4)
        np.testing.assert_allclose(scaled[6:], np.array(base[6:]) * 2.5, rtol=1e-5)

    def test_depth_and_size_of_the_slices(self):
        # Slices of 8 bits and of different sizes: smaller ones are padded with zeros.
        slices = [np.full((2, 3), 200), np.full((1, 1), 100)]
        names = write_stack(self.path("mixed"), slices, bits=8)
        result = self.assertOk(run("vol_weighted_moments", self.path("mixed"), names, 1, 1, 1))
        first, values = result.text.split("\n")[:2]
        self.assertEqual(first, "3\t2\t2\t1300")
        mean_x = (200 * (0.5 + 1.5 + 2.5) * 2 + 100 * 0.5) / 1300
        self.assertAlmostEqual(float(values.split("\t")[0]), mean_x, places=5)

    def test_no_object(self):
        names = write_stack(self.path("zero"), [np.zeros((3, 4))] * 2)
        result = run("vol_weighted_moments", self.path("zero"), names, 1, 1, 1)
        self.assertFails(result, "no object.")
        self.assertEqual(result.text, "4\t3\t2\t0\n")

    def test_bad_arguments(self):
        names = write_stack(self.path("s"), [np.ones((2, 2))])
        for args in ((), ("a",), ("a", "b", 1, 1), ("a", "b", 1, 1, 1, 1)):
            self.assertUsage("vol_weighted_moments", USAGE, *args)
        for position in range(3):
            for bad in ("0", "-1", "abc", "nan", "inf"):
                units = ["1", "1", "1"]
                units[position] = bad
                with self.subTest(position=position, bad=bad):
                    self.assertFails(run("vol_weighted_moments", self.path("s"), names, *units),
                                     "bad unit length.")
        self.assertFails(run("vol_weighted_moments", self.path("s"), self.path("none"), 1, 1, 1),
                         self.path("none") + " : name file not open.")


if __name__ == "__main__":
    unittest.main()
