"""trigon_mesh_tinted and trigon_mesh_text on trigon-file sets written here from numpy records:
vertices, normals and colours against the records mapped in numpy, units and their signs, the
ASCII form line by line, the binary file read by numpy-stl, and the set files that are short,
cut or missing."""

import os
import subprocess
import unittest

import numpy as np
from stl import mesh as stl_mesh

from suite_test import SuiteCase, program, run

TAGS = ("mx", "px", "my", "py", "mz", "pz")
COLORED = np.dtype([("c", "<u2", (7,)), ("rgb", "u1", (3,)), ("pad", "u1")])
PLAIN = np.dtype([("c", "<u2", (7,))])
STL = np.dtype([("normal", "<f4", (3,)), ("vertex", "<f4", (3, 3)), ("attribute", "<u2")])


def corners(fields, list_index):
    """The (x, y, z) corners of records [a0 b0 a1 b1 a2 b2 plane] of one list, in record order."""
    a = fields[:, 0:6:2].astype(float)
    b = fields[:, 1:6:2].astype(float)
    p = np.repeat(fields[:, 6:7].astype(float), 3, axis=1)
    axis = list_index // 2
    xyz = [(p, a, b), (b, p, a), (a, b, p)][axis]
    return np.stack(xyz, axis=2)  # [record][corner][x y z]


def random_lists(rng, colored, counts=(3, 0, 2, 4, 1, 5)):
    lists = []
    for n in counts:
        r = np.zeros(n, COLORED if colored else PLAIN)
        r["c"] = rng.integers(0, 300, (n, 7))
        if colored:
            r["rgb"] = rng.integers(0, 256, (n, 3))
        lists.append(r)
    return lists


class TrigonMeshTest(SuiteCase):
    def write_set(self, lists, suffix):
        base = self.path("set")
        for tag, records in zip(TAGS, lists):
            with open(base + "." + tag + suffix, "wb") as f:
                f.write(records.tobytes() if hasattr(records, "tobytes") else records)
        return base

    def expected(self, lists, units=(1, 1, 1), signs=(1, 1, 1), dtype=float):
        normals, vertices = [], []
        for i, records in enumerate(lists):
            c = corners(records["c"], i)
            vertices.append(c.astype(dtype) * np.array(units, dtype))
            n = np.zeros((len(records), 3))
            n[:, i // 2] = (1 if i % 2 else -1) * signs[i // 2]
            normals.append(n)
        return np.concatenate(normals), np.concatenate(vertices)

    def test_tinted_geometry_units_and_colours(self):
        lists = random_lists(np.random.default_rng(4), True)
        lists[0]["rgb"][0] = (8, 16, 248)
        base = self.write_set(lists, "_m")
        for units, signs in (((), (1, 1, 1)), (("-1", "0.5", "-0"), (-1, 1, -1)),
                             ((" -2", "+2", "3"), (1, 1, 1))):
            out = self.path("out.stl")
            self.assertOk(run("trigon_mesh_tinted", base, *units, out))
            data = open(out, "rb").read()
            self.assertEqual(data[:80], bytes(80))
            count = int.from_bytes(data[80:84], "little")
            self.assertEqual(count, 15)
            self.assertEqual(len(data), 84 + 50 * count)
            got = np.frombuffer(data, STL, count, 84)
            values = [float(u) for u in units] or [1.0, 1.0, 1.0]
            normals, vertices = self.expected(lists, values, signs, np.float32)
            np.testing.assert_array_equal(got["normal"], normals)
            np.testing.assert_array_equal(got["vertex"], vertices)
            rgb = np.concatenate([r["rgb"] for r in lists]).astype(int)
            attributes = 0x8000 | (rgb[:, 0] >> 3) << 10 | (rgb[:, 1] >> 3) << 5 | (rgb[:, 2] >> 3)
            np.testing.assert_array_equal(got["attribute"], attributes)
            self.assertEqual(got["attribute"][0], 0x845F)
            m = stl_mesh.Mesh.from_file(out)
            np.testing.assert_array_equal(m.vectors, vertices)

    def test_tinted_to_standard_output_and_empty_set(self):
        base = self.write_set([b""] * 6, "_m")
        result = self.assertOk(run("trigon_mesh_tinted", base, "-"))
        self.assertEqual(result.out, bytes(84))

    def test_text_matches_records(self):
        lists = random_lists(np.random.default_rng(5), False)
        base = self.write_set(lists, "_s")
        result = self.assertOk(run("trigon_mesh_text", base, "-1", "0.5", "2"))
        lines = result.text.split("\n")
        self.assertEqual(lines[0], "solid")
        self.assertEqual(lines[-2:], ["endsolid", ""])
        normals, vertices = self.expected(lists, (-1, 0.5, 2), (-1, 1, 1))
        self.assertEqual(len(lines), 3 + 7 * len(normals))
        for i, (n, v) in enumerate(zip(normals, vertices)):
            block = lines[1 + 7 * i: 8 + 7 * i]
            self.assertEqual(block[0], "facet normal %d %d %d" % tuple(n))
            self.assertEqual(block[1], "outer loop")
            self.assertEqual(block[5:], ["endloop", "endfacet"])
            for k in range(3):
                words = block[2 + k].split(" ")
                self.assertEqual(words[0], "vertex")
                np.testing.assert_array_equal([float(w) for w in words[1:]], v[k])
        # Trimmed numbers: 0.5 times an odd coordinate ends in .5, whole values have no point,
        # and a zero times the unit -1 prints as -0.
        text = result.text
        self.assertNotIn(".000000", text)
        self.assertNotRegex(text, r"\d\.\s")

    def test_text_of_a_cut_file_and_of_an_empty_set(self):
        record = np.zeros(1, PLAIN)
        record["c"] = [[1, 2, 3, 4, 5, 6, 7]]
        base = self.write_set([b""] * 4 + [record.tobytes() + b"\x09" * 6, b""], "_s")
        result = self.assertOk(run("trigon_mesh_text", base))
        self.assertEqual(result.text, "solid\nfacet normal 0 0 -1\nouter loop\nvertex 1 2 7\n"
                         "vertex 3 4 7\nvertex 5 6 7\nendloop\nendfacet\nendsolid\n")
        base = self.write_set([b""] * 6, "_s")
        self.assertEqual(self.assertOk(run("trigon_mesh_text", base)).text, "solid\nendsolid\n")

    def test_bad_sets(self):
        lists = random_lists(np.random.default_rng(6), True)
        base = self.write_set(lists, "_m")
        with open(base + ".my_m", "ab") as f:
            f.write(b"\x01")  # two records and one byte
        out = self.path("out.stl")
        self.assertFails(run("trigon_mesh_tinted", base, out), base + ".my_m : bad number of trigons.")
        self.assertFalse(os.path.exists(out))
        os.remove(base + ".pz_m")
        self.assertFails(run("trigon_mesh_tinted", base, out), base + ".my_m : bad number of trigons.")
        os.remove(base + ".my_m")
        self.assertFails(run("trigon_mesh_tinted", base, out), base + ".my_m : temporary file not found.")
        self.assertFalse(os.path.exists(out))
        plain = self.write_set(random_lists(np.random.default_rng(7), False), "_s")
        os.remove(plain + ".pz_s")
        result = run("trigon_mesh_text", plain)
        self.assertFails(result, plain + ".pz_s : temporary file not found.")
        self.assertTrue(result.text.startswith("solid\nfacet normal -1 0 0\n"))
        self.assertEqual(result.text.count("endfacet"), 10)

    def test_failed_writes_are_reported(self):
        base = self.write_set(random_lists(np.random.default_rng(8), False), "_s")
        with open("/dev/full", "wb") as full:
            done = subprocess.run([program("trigon_mesh_text"), base], stdout=full,
                                  stderr=subprocess.PIPE)
        self.assertEqual((done.returncode, done.stderr), (1, b"standard output : file not stored.\n"))
        base = self.write_set(random_lists(np.random.default_rng(8), True), "_m")
        self.assertFails(run("trigon_mesh_tinted", base, "/dev/full"), "/dev/full : file not stored.")

    def test_usage(self):
        self.assertUsage("trigon_mesh_tinted", "usage : trigon_mesh_tinted TF {unitX unitY unitZ} STL", "a")
        self.assertUsage("trigon_mesh_tinted", "usage : trigon_mesh_tinted TF {unitX unitY unitZ} STL",
                         "a", "1", "2", "b")
        self.assertUsage("trigon_mesh_text", "usage : trigon_mesh_text TF {unitX unitY unitZ}", "a", "1")


if __name__ == "__main__":
    unittest.main()
