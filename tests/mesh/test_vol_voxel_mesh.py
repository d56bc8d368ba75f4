"""vol_voxel_mesh_binary, vol_voxel_mesh_text and vol_voxel_mesh_tinted on small stacks: per
direction the facet areas equal the count of exposed voxel faces, every facet lies on an exposed
face, the surface encloses the voxel volume, the text and binary forms agree, colours follow the
colour file; files read by numpy-stl and admesh."""

import os
import re
import subprocess
import unittest

import numpy as np
from stl import mesh as stl_mesh

from suite_test import SuiteCase, run
from voxel_surface_check import exposed_faces, write_stack

RECORD = np.dtype([("normal", "<f4", (3,)), ("vertex", "<f4", (3, 3)), ("attribute", "<u2")])
USAGE = "usage : vol_voxel_mesh_%s directory nameFile %s {unit|(Ux Uy Uz)} STL"


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def read_binary(path):
    data = read_bytes(path)
    count = int.from_bytes(data[80:84], "little")
    assert data[:80] == bytes(80)
    assert len(data) == 84 + 50 * count, (len(data), count)
    return np.frombuffer(data, RECORD, count, 84)


def read_text(path):
    """(normals, vertices) of the ASCII form, checking its line structure and counts."""
    with open(path) as f:
        lines = f.read().split("\n")
    count = int(re.fullmatch(r"solid\t(\d+)", lines[0]).group(1))
    assert lines[-2] == "endsolid\t%d" % count and lines[-1] == ""
    normals, vertices = [], []
    for i in range(count):
        block = lines[1 + 7 * i: 8 + 7 * i]
        assert block[0].startswith("facet normal\t") and block[1] == "outer loop"
        assert block[5] == "endloop" and block[6] == "endfacet"
        normals.append([int(v) for v in block[0].split("\t")[1:]])
        vertices.append([[float(v) for v in block[k].split("\t")[1:]] for k in (2, 3, 4)])
        assert all(block[k].startswith("vertex\t") for k in (2, 3, 4))
    assert len(lines) == 3 + 7 * count
    return np.array(normals), np.array(vertices), lines


def phantom(shape, seed):
    rng = np.random.default_rng(seed)
    z, y, x = np.indices(shape)
    volume = np.where((x - 3) ** 2 + (y - 3) ** 2 + (z - 2) ** 2 <= 6, 3, 0)
    volume = np.where(rng.random(shape) < 0.15, rng.integers(1, 4, shape), volume)
    volume[0, 0, :] = 2
    return volume


class VoxelMeshTest(SuiteCase):
    def check_faces(self, records, volume, selected, units, value_of=None):
        """Areas per direction, every facet on an exposed face, enclosed volume."""
        exposed = exposed_faces(selected)
        u = np.array(units, dtype=float)
        face_area = [u[1] * u[2]] * 2 + [u[0] * u[2]] * 2 + [u[0] * u[1]] * 2
        tri = records["vertex"].astype(float)
        areas = 0.5 * np.linalg.norm(np.cross(tri[:, 1] - tri[:, 0], tri[:, 2] - tri[:, 0]), axis=1)
        centroids = tri.mean(axis=1) / u  # voxel-corner units
        normals = records["normal"]
        enclosed = 0.0
        for d in range(6):
            axis, sign = d // 2, (1 if d % 2 else -1)
            expected_normal = np.zeros(3)
            expected_normal[axis] = sign
            mine = np.all(normals == expected_normal, axis=1)
            self.assertAlmostEqual(areas[mine].sum(), exposed[d].sum() * face_area[d], places=4)
            c = centroids[mine]
            plane = np.rint(c[:, axis]).astype(int)
            np.testing.assert_allclose(c[:, axis], plane, atol=1e-5)
            index = np.floor(c).astype(int)
            index[:, axis] = plane - (1 if sign > 0 else 0)
            on_face = exposed[d][index[:, 2], index[:, 1], index[:, 0]]
            self.assertTrue(on_face.all(), "direction %d" % d)
            if value_of is not None:
                values = volume[index[:, 2], index[:, 1], index[:, 0]]
                np.testing.assert_array_equal(records["attribute"][mine], value_of(values))
            enclosed += (areas[mine] * c[:, axis] * u[axis] * sign).sum()
        # Divergence theorem over the three axes: each gives the volume once.
        self.assertAlmostEqual(enclosed / 3, selected.sum() * np.prod(u), places=3)

    def test_binary_faces_areas_and_volume(self):
        volume = phantom((5, 7, 8), 1)
        names = write_stack(self.dir, volume)
        out = self.path("mesh.stl")
        units = (0.5, 2.0, 3.0)
        self.assertOk(run("vol_voxel_mesh_binary", self.dir, names, "1,3", *units, out))
        records = read_binary(out)
        self.assertTrue((records["attribute"] == 0).all())
        self.check_faces(records, volume, np.isin(volume, [1, 3]), units)
        # numpy-stl reads the same facets.
        m = stl_mesh.Mesh.from_file(out, calculate_normals=False)
        self.assertEqual(len(m.vectors), len(records))
        np.testing.assert_array_equal(m.vectors, records["vertex"])

    def test_admesh_reads_a_closed_surface(self):
        volume = np.zeros((3, 4, 5), np.uint8)
        volume[1, 1:3, 1:4] = 7
        volume[0, 0, 0] = 7
        names = write_stack(self.dir, volume)
        out = self.path("mesh.stl")
        self.assertOk(run("vol_voxel_mesh_binary", self.dir, names, "7", 2, out))
        report = subprocess.run(["admesh", out], stdout=subprocess.PIPE, text=True).stdout
        self.assertRegex(report, r"Number of facets\s+:\s+24\s")
        self.assertAlmostEqual(float(re.search(r"Volume\s+:\s+(\S+)", report).group(1)), 56, places=4)
        self.assertRegex(report, r"Total disconnected facets\s+:\s+0\s")

    def test_units_forms_and_orientation(self):
        volume = phantom((4, 5, 6), 2)
        names = write_stack(self.dir, volume)
        files = {}
        for key, units in {"none": (), "one": (1,), "three": (1, 1, 1), "flip": (-1, 1, 1),
                           "zero": (0, 1, 1), "word": ("abc",)}.items():
            files[key] = self.path(key + ".stl")
            self.assertOk(run("vol_voxel_mesh_binary", self.dir, names, "1-3", *units, files[key]))
        data = {k: read_bytes(p) for k, p in files.items()}
        self.assertEqual(data["none"], data["one"])
        self.assertEqual(data["none"], data["three"])
        plain, flip, zero = read_binary(files["none"]), read_binary(files["flip"]), read_binary(files["zero"])
        np.testing.assert_array_equal(flip["normal"], -plain["normal"])
        np.testing.assert_array_equal(flip["vertex"][:, :, 0], -plain["vertex"][:, :, 0])
        np.testing.assert_array_equal(flip["vertex"][:, :, 1:], plain["vertex"][:, :, 1:])
        np.testing.assert_array_equal(zero["normal"], plain["normal"])  # zero product: c = +1
        self.assertTrue((zero["vertex"][:, :, 0] == 0).all())
        self.assertTrue((read_binary(files["word"])["vertex"] == 0).all())

    def test_text_agrees_with_binary(self):
        volume = phantom((4, 6, 5), 3)
        names = write_stack(self.dir, volume, bits=16)
        for units in ((0.5, 0.25, 3), (-1, 1, 1)):
            binary, text = self.path("b.stl"), self.path("t.stl")
            self.assertOk(run("vol_voxel_mesh_binary", self.dir, names, "1,3", *units, binary))
            self.assertOk(run("vol_voxel_mesh_text", self.dir, names, "1,3", *units, text))
            records = read_binary(binary)
            normals, vertices, lines = read_text(text)
            self.assertEqual(len(normals), len(records))
            np.testing.assert_array_equal(normals, records["normal"])
            np.testing.assert_array_equal(vertices.astype(np.float32), records["vertex"])
        # Trimmed numbers: "3", "1.5" and a negative zero as "-0".
        body = "\n".join(lines)
        self.assertRegex(body, r"\nvertex\t-0\t")
        self.assertNotRegex(body, r"\d\.\d*0\b|\.\t|\.\n")
        ascii_mesh = stl_mesh.Mesh.from_file(text, calculate_normals=False)
        self.assertEqual(len(ascii_mesh.vectors), len(records))

    def test_tinted_colours_follow_the_colour_file(self):
        volume = phantom((5, 7, 6), 4) * 50  # values 0, 50, 100, 150
        volume[2, 2, 2] = 200
        names = write_stack(self.dir, volume)
        colors = self.path("colors.txt")
        with open(colors, "w") as f:
            f.write("50,150 10 20 30\n100 0 2\n200 255 128 7\n")
        out = self.path("tinted.stl")
        self.assertOk(run("vol_voxel_mesh_tinted", self.dir, names, colors, 1, 1, 2, out))
        records = read_binary(out)
        rgb = {50: (10, 20, 30), 150: (10, 20, 30), 100: (200, 200, 200), 200: (255, 128, 7)}
        attribute = {v: 0x8000 | (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3) for v, (r, g, b) in rgb.items()}
        self.assertEqual(attribute[200], 0xFE00)
        self.check_faces(records, volume, volume > 0, (1, 1, 2),
                         value_of=lambda values: np.vectorize(attribute.get)(values))

    def test_standard_output_and_failures(self):
        volume = phantom((3, 4, 4), 5)
        names = write_stack(self.dir, volume)
        out = self.path("mesh.stl")
        self.assertOk(run("vol_voxel_mesh_binary", self.dir, names, "1-3", out))
        piped = self.assertOk(run("vol_voxel_mesh_binary", self.dir, names, "1-3", "-x"))
        self.assertEqual(piped.out, read_bytes(out))
        text = self.assertOk(run("vol_voxel_mesh_text", self.dir, names, "1-3", "-"))
        self.assertTrue(text.out.startswith(b"solid\t"))

        for name, word in (("binary", "rangeList"), ("text", "rangeList"), ("tinted", "colorFile")):
            self.assertUsage("vol_voxel_mesh_" + name, USAGE % (name, word), self.dir, names, "1")
            self.assertUsage("vol_voxel_mesh_" + name, USAGE % (name, word), self.dir, names, "1", 1, 1, out)
        missing = self.path("none.stl")
        self.assertFails(run("vol_voxel_mesh_binary", self.dir, names, "9", missing), "no object.")
        self.assertFalse(os.path.exists(missing))
        self.assertFails(run("vol_voxel_mesh_binary", self.dir, names, "x", missing), "bad range list.")
        self.assertFails(run("vol_voxel_mesh_text", self.dir, names, "1", self.path("no", "dir.stl")),
                         self.path("no", "dir.stl") + " : file not stored.")
        self.assertFails(run("vol_voxel_mesh_binary", self.dir, names, "1", "/dev/full"),
                         "/dev/full : file not stored.")
        colors = self.path("colors.txt")
        with open(colors, "w") as f:
            f.write("1 2 3 4 5\n")
        self.assertFails(run("vol_voxel_mesh_tinted", self.dir, names, colors, missing),
                         "bad color specification.")
        deep = self.path("deep")
        os.mkdir(deep)
        deep_names = write_stack(deep, volume * 1000, bits=16)
        with open(colors, "w") as f:
            f.write("- 1\n")
        result = run("vol_voxel_mesh_tinted", deep, deep_names, colors, missing)
        self.assertEqual(result.status, 1)
        self.assertTrue(result.err.endswith(" : bad bits per sample.\n"), result.err)
        self.assertNoTemporaries()


if __name__ == "__main__":
    unittest.main()
