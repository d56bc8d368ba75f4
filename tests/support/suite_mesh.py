"""STL fixtures for the mesh program tests: writers of binary and ASCII STL, a reader of the
binary form, and small closed solids."""

import struct

import numpy as np


def cube_facets(size=1.0, origin=(0.0, 0.0, 0.0), outward=True):
    """The 12 triangles of an axis-parallel cube, counter-clockwise seen from outside
    (or from inside with outward=False), as a list of 3x3 arrays."""
    ox, oy, oz = origin
    s = size
    c = [(ox + s * x, oy + s * y, oz + s * z) for x in (0, 1) for y in (0, 1) for z in (0, 1)]
    # corner index = 4x + 2y + z
    quads = [(0, 1, 3, 2), (4, 6, 7, 5), (0, 4, 5, 1), (2, 3, 7, 6), (0, 2, 6, 4), (1, 5, 7, 3)]
    tris = []
    for a, b, cc, d in quads:
        for t in ((a, b, cc), (a, cc, d)):
            if not outward:
                t = (t[0], t[2], t[1])
            tris.append(np.array([c[i] for i in t], dtype=np.float64))
    return tris


def box_facets(lengths, origin=(0.0, 0.0, 0.0)):
    """An axis-parallel box of the given edge lengths, outward."""
    out = []
    for t in cube_facets():
        out.append(np.asarray(origin) + t * np.asarray(lengths))
    return out


def unit_normal(t):
    k = np.cross(t[1] - t[0], t[2] - t[0])
    n = np.linalg.norm(k)
    return k / n if n > 0 else np.zeros(3)


def binary_stl(facets, attributes=None, normals=None, count=None):
    """Bytes of a binary STL: 80 zero bytes, the count (default: the number of facets), then
    each facet with its normal (default: its unit normal) and attribute (default 0)."""
    out = bytearray(80)
    out += struct.pack("<I", len(facets) if count is None else count)
    for i, t in enumerate(facets):
        n = unit_normal(np.asarray(t, dtype=np.float64)) if normals is None else normals[i]
        a = 0 if attributes is None else attributes[i]
        out += struct.pack("<12fH", *n, *np.asarray(t).reshape(9), a)
    return bytes(out)


def ascii_stl(facets, name="t"):
    lines = ["solid " + name]
    for t in facets:
        n = unit_normal(np.asarray(t, dtype=np.float64))
        lines.append("facet normal %r %r %r" % tuple(float(x) for x in n))
        lines.append("outer loop")
        for v in t:
            lines.append("vertex %r %r %r" % tuple(float(x) for x in v))
        lines.append("endloop")
        lines.append("endfacet")
    lines.append("endsolid " + name)
    return ("\n".join(lines) + "\n").encode()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)
    return path


def read_binary_stl(data):
    """(count field, normals Nx3, vertices Nx3x3, attributes N) of binary STL bytes; the
    number of records must match the file's length."""
    count = struct.unpack_from("<I", data, 80)[0]
    assert len(data) == 84 + 50 * count, (len(data), count)
    rec = np.frombuffer(data, dtype=np.dtype([("n", "<f4", 3), ("v", "<f4", (3, 3)),
                                              ("a", "<u2")]), count=count, offset=84)
    return count, rec["n"].astype(np.float64), rec["v"].astype(np.float64), rec["a"]


def read_binary_file(path):
    with open(path, "rb") as f:
        return read_binary_stl(f.read())


def admesh_stats(path):
    """admesh's figures of an STL file: bounds, facet count, volume, disconnected facets,
    parts, and the facets and edges it had to reverse."""
    import re
    import subprocess
    text = subprocess.run(["admesh", path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          timeout=300).stdout.decode()

    def number(label):
        m = re.search(re.escape(label) + r"\s*:?\s*=?\s*(-?[0-9.]+(?:e[-+]?\d+)?)", text)
        return float(m.group(1)) if m else None

    stats = {"facets": number("Number of facets"), "volume": number("Volume"),
             "disconnected": number("Total disconnected facets"), "parts": number("Number of parts"),
             "reversed": number("Facets reversed"), "backwards": number("Backwards edges")}
    for axis in "XYZ":
        m = re.search(r"Min %s =\s*(-?[0-9.]+), Max %s =\s*(-?[0-9.]+)" % (axis, axis), text)
        stats["min" + axis.lower()] = float(m.group(1))
        stats["max" + axis.lower()] = float(m.group(2))
    return stats


ZCP_HEADER = ("ply\nformat binary_little_endian 1.0\nelement vertex %d\nproperty float x\n"
              "property float y\nproperty float z\nelement face %d\nproperty uchar red\n"
              "property uchar green\nproperty uchar blue\n"
              "property list uchar int vertex_indices\nend_header\n")


def read_zcp(data):
    """(vertices Nx3 float64, faces Mx3 int, colours Mx3) of ZCP bytes with the exact
    header; the file must end after the last face."""
    end = data.index(b"end_header\n") + len(b"end_header\n")
    words = data[:end].split()
    nv, nf = int(words[words.index(b"vertex") + 1]), int(words[words.index(b"face") + 1])
    assert data[:end].decode() == ZCP_HEADER % (nv, nf)
    assert len(data) == end + 12 * nv + 16 * nf, (len(data), end, nv, nf)
    v = np.frombuffer(data, "<f4", 3 * nv, end).reshape(nv, 3).astype(np.float64)
    rec = np.frombuffer(data, np.dtype([("c", "u1", 3), ("n", "u1"), ("i", "<i4", 3)]), nf,
                        end + 12 * nv)
    assert (rec["n"] == 3).all()
    return v, rec["i"].astype(np.int64), rec["c"].astype(np.int64)


def read_zcp_file(path):
    with open(path, "rb") as f:
        return read_zcp(f.read())
