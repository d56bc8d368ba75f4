"""Fixtures and independent checks for the voxel surface tests: slice stacks written with
Pillow, the binary STL read with numpy, the exposed voxel faces of a stack, and the properties
that a closed, outward, crack-free voxel surface must have."""

import os
from collections import Counter

import numpy as np
from PIL import Image

RECORD = np.dtype([("normal", "<f4", (3,)), ("vertex", "<f4", (3, 3)), ("attribute", "<u2")])


def write_stack(directory, volume, bits=8, sizes=None):
    """Slices of volume[z][y][x] as s000.tif ... (slice z cut to sizes[z] = (w, h) when given);
    returns the name file's path."""
    names = []
    for z, plane in enumerate(volume):
        if sizes:
            w, h = sizes[z]
            plane = plane[:h, :w]
        name = "s%03d.tif" % z
        if bits == 8:
            Image.fromarray(plane.astype(np.uint8)).save(os.path.join(directory, name))
        else:
            Image.fromarray(plane.astype(np.uint16), mode="I;16").save(os.path.join(directory, name))
        names.append(name)
    path = os.path.join(directory, "names.txt")
    with open(path, "w") as f:
        f.write("".join(n + "\n" for n in names))
    return path


def read_stl(path):
    with open(path, "rb") as f:
        data = f.read()
    assert data[:80] == bytes(80)
    count = int.from_bytes(data[80:84], "little")
    assert len(data) == 84 + 50 * count, (len(data), count)
    return np.frombuffer(data, RECORD, count, 84)


def exposed_faces(selected):
    """Per direction -x, +x, -y, +y, -z, +z: boolean [z][y][x] of the selected voxels whose
    neighbour on that side is not selected."""
    s = np.pad(selected, 1)
    inner = s[1:-1, 1:-1, 1:-1]
    out = []
    for axis in (2, 1, 0):
        for step in (-1, 1):
            neighbour = np.roll(s, -step, axis=axis)[1:-1, 1:-1, 1:-1]
            out.append(inner & ~neighbour)
    return out


def no_edge_contacts(selected):
    """Fills voxels until no two voxels meet only along an edge (a 2 x 2 diagonal pattern in a
    plane across some axis), so that the surface is a manifold."""
    s = selected.copy()
    while True:
        changed = False
        for a, b in ((0, 1), (0, 2), (1, 2)):
            t = np.moveaxis(s, (a, b), (0, 1))
            p, q, r, u = t[:-1, :-1], t[1:, :-1], t[:-1, 1:], t[1:, 1:]
            diag = (p & u & ~q & ~r) | (q & r & ~p & ~u)
            if diag.any():
                idx = np.argwhere(diag)
                for i in idx:
                    t[i[0]:i[0] + 2, i[1]:i[1] + 2][(slice(None), slice(None)) + tuple(i[2:])] = True
                changed = True
        if not changed:
            return s


def surface_problems(records):
    """What keeps the facets from being a closed, outward, crack-free surface: edges without
    exactly one reverse partner, facets whose winding disagrees with their written normal, or
    degenerate facets. Empty when sound."""
    v = records["vertex"].astype(np.float64)
    problems = []
    cross = np.cross(v[:, 1] - v[:, 0], v[:, 2] - v[:, 0])
    lengths = np.linalg.norm(cross, axis=1)
    if (lengths == 0).any():
        problems.append("degenerate facets")
    unit = cross / np.where(lengths == 0, 1, lengths)[:, None]
    if not np.allclose(unit, records["normal"]):
        problems.append("winding against the normal")
    edges = Counter()
    for tri in v:
        pts = [tuple(p) for p in tri]
        for i in range(3):
            edges[(pts[i], pts[(i + 1) % 3])] += 1
    for (a, b), n in edges.items():
        if n != 1 or edges.get((b, a), 0) != 1:
            problems.append("unmatched edge %s -> %s" % (a, b))
            break
    return problems


def enclosed_volume(records):
    v = records["vertex"].astype(np.float64)
    return np.einsum("ij,ij->i", v[:, 0], np.cross(v[:, 1], v[:, 2])).sum() / 6.0


def area_per_plane(records):
    """{(direction index, plane coordinate): area} of the facets, the direction from the
    written normal (-x, +x, -y, +y, -z, +z)."""
    out = Counter()
    v = records["vertex"].astype(np.float64)
    for n, tri in zip(records["normal"], v):
        axis = int(np.argmax(np.abs(n)))
        direction = 2 * axis + (1 if n[axis] > 0 else 0)
        area = np.linalg.norm(np.cross(tri[1] - tri[0], tri[2] - tri[0])) / 2
        out[(direction, tri[0][axis])] += area
    return out


def faces_per_plane(selected):
    """{(direction index, plane coordinate): exposed faces} from the stack."""
    out = Counter()
    for d, faces in enumerate(exposed_faces(selected)):
        axis = d // 2  # 0 x, 1 y, 2 z; arrays are [z][y][x]
        counts = faces.sum(axis=tuple(i for i in range(3) if i != 2 - axis))
        for i, c in enumerate(counts):
            if c:
                out[(d, i + (d % 2))] += int(c)
    return out
