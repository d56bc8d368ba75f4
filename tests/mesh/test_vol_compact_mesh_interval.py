"""vol_compact_mesh_interval on small stacks: the lines on standard error, the literal small
cases (one voxel, a bar, the five-corner polygon), and on random manifold stacks a surface that
is closed, outward and crack-free, encloses the voxel volume, covers each plane with the area of
its exposed faces and needs far fewer facets than the voxel faces; read by admesh and
numpy-stl. Then the colour, the interval and the failures."""

import os
import re
import subprocess
import unittest

import numpy as np
from stl import mesh as stl_mesh

from voxel_surface_check import (area_per_plane, enclosed_volume, exposed_faces, faces_per_plane,
                                no_edge_contacts, read_stl, surface_problems, write_stack)
from suite_test import SuiteCase, run

USAGE = "usage : vol_compact_mesh_interval directory name lower upper {R G B} STL"


class CompactIntervalTest(SuiteCase):
    def mesh(self, volume, *args, bits=8, sizes=None):
        names = write_stack(self.dir, volume, bits, sizes)
        out = self.path("out.stl")
        result = run("vol_compact_mesh_interval", self.dir, names, *(args or (1, 1)), out)
        return result, out

    def test_small_objects(self):
        five = np.zeros((2, 2, 2), np.uint8)
        for x, y, z in ((0, 0, 1), (1, 0, 1), (0, 1, 1), (0, 1, 0)):
            five[z, y, x] = 1
        cases = [
            (np.ones((1, 1, 1), np.uint8), "1\t1\t1\n1\t0\t0\t0\t0\t0\t0\n6\t12\n"),
            (np.ones((1, 1, 2), np.uint8), "2\t1\t1\n2\t0\t0\t0\t1\t0\t0\n10\t12\n"),
            (five, "2\t2\t2\n4\t0\t0\t0\t1\t1\t1\n18\t26\n"),
        ]
        for volume, err in cases:
            result, out = self.mesh(volume)
            self.assertOk(result)
            self.assertEqual(result.err, err)
            records = read_stl(out)
            self.assertEqual(surface_problems(records), [])
            self.assertEqual(enclosed_volume(records), volume.sum())
        # Pass 1, plane z = 1 of the last case: the 2 x 1 region is a polygon of five corners
        # (a vertex at (1, 1) where the covered voxel (0, 1, 1) meets the empty cell (1, 1)).
        bottom = records[(records["normal"][:, 2] == -1) & (records["vertex"][:, 0, 2] == 1)]
        self.assertEqual(len(bottom), 3)
        corners = {tuple(p[:2]) for p in bottom["vertex"].reshape(-1, 3)}
        self.assertEqual(corners, {(0, 0), (2, 0), (2, 1), (1, 1), (0, 1)})

    def test_random_stacks_give_closed_surfaces(self):
        rng = np.random.default_rng(21)
        for trial in range(12):
            shape = tuple(rng.integers(3, 9, 3))
            selected = no_edge_contacts(rng.random(shape) < rng.uniform(0.3, 0.7))
            volume = np.where(selected, rng.integers(10, 20, shape), rng.integers(0, 10, shape))
            result, out = self.mesh(volume, 10, 19)
            self.assertOk(result)
            records = read_stl(out)
            self.assertEqual(surface_problems(records), [], trial)
            self.assertEqual(enclosed_volume(records), selected.sum())
            self.assertEqual(area_per_plane(records), faces_per_plane(selected))
            faces = sum(int(f.sum()) for f in exposed_faces(selected))
            lines = result.err.split("\n")
            self.assertEqual(lines[2], "%d\t%d" % (faces, len(records)))
            self.assertTrue(np.all(records["attribute"] == 0))

    def test_flat_object_has_few_facets_read_by_admesh_and_numpy_stl(self):
        volume = np.zeros((12, 20, 30), np.uint16)
        volume[2:10, 3:18, 4:28] = 700
        volume[4:8, 6:15, 10:20] = 0  # a closed cavity
        volume[5:7, 8:12, 12:15] = 700  # an island inside it
        result, out = self.mesh(volume, 600, 800, bits=16)
        self.assertOk(result)
        records = read_stl(out)
        selected = volume == 700
        faces = sum(int(f.sum()) for f in exposed_faces(selected))
        self.assertLessEqual(len(records) * 4, 2 * faces)
        self.assertEqual(surface_problems(records), [])
        report = subprocess.run(["admesh", out], stdout=subprocess.PIPE, text=True).stdout
        self.assertRegex(report, r"Number of facets\s+:\s+%d\s" % len(records))
        self.assertRegex(report, r"Total disconnected facets\s+:\s+0\s")
        self.assertRegex(report, r"Backwards edges\s+:\s+0\s")
        self.assertAlmostEqual(float(re.search(r"Volume\s+:\s+(\S+)", report).group(1)),
                               selected.sum(), places=2)
        m = stl_mesh.Mesh.from_file(out)
        self.assertTrue(m.is_closed())
        self.assertAlmostEqual(m.get_mass_properties()[0], selected.sum(), places=3)

    def test_colour_and_interval(self):
        volume = np.array([[[0, 3, 70000 % 65536]]], np.uint16)
        volume[0, 0, 2] = 65535
        for args, attribute, count in (((3, 3), 0, "1"), ((3, 3, 7, 8, 255), 0x803F, "1"),
                                       ((3, 3, 255, 0, 0), 0xFC00, "1"),
                                       ((3, 99999), 0, "2"), ((0, 0), 0, "1")):
            result, out = self.mesh(volume, *args, bits=16)
            self.assertOk(result)
            self.assertEqual(result.err.split("\n")[1].split("\t")[0], count, args)
            self.assertTrue(np.all(read_stl(out)["attribute"] == attribute))

    def test_smaller_slices_are_not_padded_into_the_object(self):
        volume = np.zeros((2, 3, 3), np.uint8)
        result, out = self.mesh(volume, 0, 0, sizes=[(3, 3), (2, 1)])
        self.assertOk(result)
        self.assertEqual(result.err.split("\n")[1], "11\t0\t0\t0\t2\t2\t1")
        self.assertEqual(enclosed_volume(read_stl(out)), 11)

    def test_failures(self):
        volume = np.ones((1, 2, 2), np.uint8)
        cases = [
            ((1, 1, 256, 0, 0), "bad color."),
            ((-1, 1, 0, -1, 0), "bad color."),
            ((-1, 1), "bad pixel value range."),
            ((5, 4), "bad pixel value range."),
        ]
        for args, message in cases:
            result, out = self.mesh(volume, *args)
            self.assertFails(result, message)
            self.assertFalse(os.path.exists(out))
        result, out = self.mesh(volume, 5, 9)
        self.assertEqual(result.status, 1)
        self.assertEqual(result.err, "2\t2\t1\n0\t1\t1\t0\t0\t0\t0\nno object exists.\n")
        self.assertFalse(os.path.exists(out))
        result, out = self.mesh(volume, 1, 1)
        os.remove(out)
        os.mkdir(out)
        result = run("vol_compact_mesh_interval", self.dir, self.path("names.txt"), 1, 1, out)
        self.assertEqual(result.status, 1)
        self.assertTrue(result.err.endswith(out + " : file not stored.\n"), result.err)
        self.assertUsage("vol_compact_mesh_interval", USAGE, "a", "b", "1", "2")
        self.assertUsage("vol_compact_mesh_interval", USAGE, "a", "b", "1", "2", "3", "4", "5")


if __name__ == "__main__":
    unittest.main()
