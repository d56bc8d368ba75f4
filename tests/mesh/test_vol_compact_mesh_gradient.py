"""vol_compact_mesh_gradient on small stacks: the colour rules from the standard input (field
counts, ranges, gradients, rounding, exclusion, later rules over earlier ones), one-colour
surfaces that are closed and outward, several colours whose facets cover each plane's exposed
faces colour by colour, the face between two colours never written, the extra-vertex rule,
padding of smaller slices, the lines on standard error and the usage."""

import unittest

import numpy as np

from voxel_surface_check import (enclosed_volume, exposed_faces, faces_per_plane, area_per_plane,
                                no_edge_contacts, read_stl, surface_problems, write_stack)
from suite_test import SuiteCase, run

WHITE = 0xFFFF


class CompactGradientTest(SuiteCase):
    def mesh(self, volume, rules="", bits=16, sizes=None):
        names = write_stack(self.dir, volume, bits, sizes)
        out = self.path("out.stl")
        result = run("vol_compact_mesh_gradient", self.dir, names, out, input=rules)
        return result, out

    def test_rules(self):
        values = [7, 21, 25, 29, 30, 100, 200, 300, 301, 302, 400]
        volume = np.zeros((1, 1, 2 * len(values)), np.uint16)
        volume[0, 0, 0::2] = values
        cases = [
            ("", {v: WHITE for v in values}),
            ("20 30 0 0 0 255 255 255\n100 100 255 0 0 0 0 255\n300 0 0 7\n301 0 0 128\n",
             {21: 0x8C63, 25: 0xC210, 29: 0xF39C, 30: 0xFFFF, 100: 0xFC00, 300: 0x8001,
              301: 0x8010}),
            ("1 65535\n7 0 255 0\n", {**{v: None for v in values}, 7: 0x83E0}),
            ("10 20 abc\n25 29\n", {25: None, 29: None}),
            ("5 9 1 2 3 4\n1 2 3\n70000 3 4 5\n9 5 0 0 0\n7 256 0 0\n\n-1 0 0 0\n", {}),
            ("300 302 0 0 255\n301\n", {300: 0x801F, 301: None, 302: 0x801F}),
        ]
        for rules, expected in cases:
            result, out = self.mesh(volume, rules)
            self.assertOk(result)
            records = read_stl(out)
            got = {}
            for r in records:
                x = int(r["vertex"][:, 0].min()) // 2 * 2
                got.setdefault(int(volume[0, 0, x]), set()).add(int(r["attribute"]))
            for v in values:
                want = expected.get(v, WHITE)
                self.assertEqual(got.get(v), None if want is None else {want}, (rules, v))

    def test_one_colour_surfaces_are_closed(self):
        rng = np.random.default_rng(120)
        for trial in range(8):
            shape = tuple(rng.integers(3, 8, 3))
            selected = no_edge_contacts(rng.random(shape) < rng.uniform(0.3, 0.7))
            volume = np.where(selected, rng.integers(1, 50, shape), 0)
            result, out = self.mesh(volume, "1 49 10 20 30\n")
            self.assertOk(result)
            records = read_stl(out)
            self.assertEqual(surface_problems(records), [], trial)
            self.assertEqual(enclosed_volume(records), selected.sum())
            self.assertEqual(area_per_plane(records), faces_per_plane(selected))
            self.assertTrue(np.all(records["attribute"] == 0x8000 | 1 << 10 | 2 << 5 | 4))

    def test_colours_cover_their_faces(self):
        rng = np.random.default_rng(121)
        for trial in range(8):
            shape = tuple(rng.integers(3, 8, 3))
            selected = no_edge_contacts(rng.random(shape) < 0.6)
            volume = np.where(selected, rng.integers(1, 4, shape), 0)
            result, out = self.mesh(volume, "1 0 0 255\n2 0 255 0\n3 255 0 0\n")
            self.assertOk(result)
            records = read_stl(out)
            self.assertEqual(enclosed_volume(records), selected.sum())
            faces = sum(int(f.sum()) for f in exposed_faces(selected))
            self.assertEqual(result.err.split("\n")[2], "%d\t%d" % (faces, len(records)))
            for value, attribute in ((1, 0x801F), (2, 0x83E0), (3, 0xFC00)):
                mine = records[records["attribute"] == attribute]
                # The faces of this colour: exposed faces of its voxels.
                want = {}
                for d, f in enumerate(exposed_faces(selected)):
                    f = f & (volume == value)
                    axis = d // 2
                    counts = f.sum(axis=tuple(i for i in range(3) if i != 2 - axis))
                    for i, c in enumerate(counts):
                        if c:
                            want[(d, i + d % 2)] = int(c)
                self.assertEqual(dict(area_per_plane(mine)), want, (trial, value))

    def test_two_colours_stacked_share_their_edges(self):
        volume = np.array([[[1]], [[2]]], np.uint16)
        result, out = self.mesh(volume, "1 255 0 0\n2 0 0 255\n")
        self.assertOk(result)
        records = read_stl(out)
        self.assertEqual(len(records), 20)  # no face between the two voxels
        self.assertEqual(surface_problems(records), [])
        z_faces = records[records["normal"][:, 2] != 0]
        self.assertEqual(sorted(set(z_faces["attribute"])), [0x801F, 0xFC00])

    def test_extra_vertices_read_only_whether_cells_are_covered(self):
        volume = np.zeros((2, 2, 2), np.uint16)
        volume[0] = 1
        volume[1, 0, 0] = 1
        volume[1, 0, 1] = 2
        result, out = self.mesh(volume, "1 200 200 200\n2 0 255 0\n")
        self.assertOk(result)
        records = read_stl(out)
        top = records[(records["normal"][:, 2] == 1) & (records["vertex"][:, 0, 2] == 1)]
        points = {tuple(p) for p in top["vertex"].reshape(-1, 3)}
        self.assertEqual(points, {(0, 1, 1), (2, 1, 1), (0, 2, 1), (2, 2, 1)})
        side = records[(records["normal"][:, 1] == 1) & (records["vertex"][:, 0, 2] >= 1)
                       & (records["vertex"][:, 0, 1] == 1)]
        self.assertEqual(len(side), 4)
        self.assertIn((1, 1, 1), {tuple(p) for p in side["vertex"].reshape(-1, 3)})

    def test_padding_and_value_zero(self):
        volume = np.zeros((2, 3, 4), np.uint16)
        volume[0, 0, 0] = 5
        result, out = self.mesh(volume, "0 255 0 0\n", sizes=[(4, 3), (2, 2)])
        self.assertOk(result)
        self.assertEqual(result.err.split("\n")[:2], ["4\t3\t2", "24\t0\t0\t0\t3\t2\t1"])
        records = read_stl(out)
        self.assertEqual(enclosed_volume(records), 24)
        self.assertEqual(set(records["attribute"]), {0xFC00, WHITE})

    def test_failures(self):
        volume = np.zeros((1, 2, 2), np.uint16)
        volume[0, 0, 0] = 3
        result, out = self.mesh(volume, "3\n")
        self.assertEqual(result.status, 1)
        self.assertEqual(result.err, "2\t2\t1\n0\t1\t1\t0\t0\t0\t0\nno object exists.\n")
        self.assertUsage("vol_compact_mesh_gradient", "usage : vol_compact_mesh_gradient directory name STL",
                         "a", "b")


if __name__ == "__main__":
    unittest.main()
