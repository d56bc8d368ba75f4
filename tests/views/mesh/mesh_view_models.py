"""Independent models of what the mesh renderers must cover: a UV sphere fixture, and the
pixels of front-facing projected triangles under the two screen mappings (the view frame's
continuous mapping with pixel-centre sampling, and the older raster's rounded integer corners
filled inclusively)."""

import math

import numpy as np

LIMIT = 2.0 ** -23


def uv_sphere(rings, radius=10.0, centre=(0.0, 0.0, 0.0)):
    """A closed sphere of 2 * rings * (rings - 1) triangles, counter-clockwise seen from outside,
    as float32-exact float64 arrays."""
    th = np.linspace(0, math.pi, rings + 1)
    ph = np.linspace(0, 2 * math.pi, 2 * rings + 1)
    c = np.asarray(centre, float)

    def p(i, j):
        return c + radius * np.array([math.sin(th[i]) * math.cos(ph[j]),
                                      math.sin(th[i]) * math.sin(ph[j]), math.cos(th[i])])

    tris = []
    for i in range(rings):
        for j in range(2 * rings):
            a, b, cc, d = p(i, j), p(i + 1, j), p(i + 1, j + 1), p(i, j + 1)
            if i > 0:
                tris.append(np.array([a, b, d]))
            if i < rings - 1:
                tris.append(np.array([b, cc, d]))
    return [t.astype(np.float32).astype(np.float64) for t in tris]


def frame_axes(az_deg, el_deg):
    """The view frame's axes: columns, rows (downwards), depth (towards the viewer)."""
    a, e = math.radians(az_deg), math.radians(el_deg)
    X = np.array([-math.sin(a), math.cos(a), 0.0])
    Y = np.array([math.cos(a) * math.sin(e), math.sin(a) * math.sin(e), -math.cos(e)])
    D = np.array([math.cos(a) * math.cos(e), math.sin(a) * math.cos(e), math.sin(e)])
    return X, Y, D


def frame_coverage(tris, lo, hi, n, az, el):
    """View frame mapping: (covered, ambiguous) n x n masks of the pixel centres inside (or on
    an edge of) a front-facing triangle; ambiguous marks centres within 1e-6 pixel of an edge."""
    lo, hi = np.asarray(lo, float), np.asarray(hi, float)
    X, Y, _ = frame_axes(az, el)
    s = (n - LIMIT) / np.linalg.norm(hi - lo)
    ox = ((n - LIMIT) - X @ (lo + hi) * s) / 2
    oy = ((n - LIMIT) - Y @ (lo + hi) * s) / 2
    jj, ii = np.meshgrid(np.arange(n) + 0.5, np.arange(n) + 0.5)
    covered = np.zeros((n, n), bool)
    ambiguous = np.zeros((n, n), bool)
    for t in tris:
        sx, sy = t @ X, t @ Y
        K = (sx[1] - sx[0]) * (sy[2] - sy[0]) - (sy[1] - sy[0]) * (sx[2] - sx[0])
        if not K < 0:
            continue
        c, r = sx * s + ox, sy * s + oy
        inside = np.ones((n, n), bool)
        near = np.zeros((n, n), bool)
        for k in range(3):
            c0, r0, c1, r1 = c[k], r[k], c[(k + 1) % 3], r[(k + 1) % 3]
            e = (c1 - c0) * (ii - r0) - (r1 - r0) * (jj - c0)
            length = math.hypot(c1 - c0, r1 - r0)
            inside &= e <= 1e-9 * length
            near |= np.abs(e) <= 1e-6 * length
        covered |= inside
        ambiguous |= near & ~inside
    return covered, ambiguous & ~covered


def raster_axes(az, el):
    """The older raster's axes (radians): columns, rows (upwards), depth."""
    X = np.array([-math.sin(az), math.cos(az), 0.0])
    Y = np.array([-math.cos(az) * math.sin(el), -math.sin(az) * math.sin(el), math.cos(el)])
    D = np.array([math.cos(az) * math.cos(el), math.sin(az) * math.cos(el), math.sin(el)])
    return X, Y, D


def box_corners(lo, hi):
    return np.array([[x, y, z] for x in (lo[0], hi[0]) for y in (lo[1], hi[1])
                     for z in (lo[2], hi[2])], float)


def raster_coverage(tris, lo, hi, W, H, az, el):
    """Older raster mapping: the W x H mask (row y counted upwards) of the integer pixels inside
    or on an edge of a front-facing triangle whose corners are rounded to pixels."""
    X, Y, D = raster_axes(az, el)
    corners = box_corners(lo, hi)
    px, py = corners @ X, corners @ Y
    sx = (W - 1) / (px.max() - px.min())
    sy = (H - 1) / (py.max() - py.min())
    yy, xx = np.meshgrid(np.arange(H), np.arange(W), indexing="ij")
    mask = np.zeros((H, W), bool)
    for t in tris:
        normal = np.cross(t[1] - t[0], t[2] - t[0])
        if np.linalg.norm(normal) == 0 or normal @ D < 0:
            continue
        c = np.trunc((t @ X - px.min()) * sx + 0.5).astype(np.int64)
        r = np.trunc((t @ Y - py.min()) * sy + 0.5).astype(np.int64)
        area = (c[1] - c[0]) * (r[2] - r[0]) - (r[1] - r[0]) * (c[2] - c[0])
        if area == 0:
            continue
        sign = 1 if area > 0 else -1
        inside = np.ones((H, W), bool)
        for k in range(3):
            c0, r0, c1, r1 = c[k], r[k], c[(k + 1) % 3], r[(k + 1) % 3]
            inside &= sign * ((c1 - c0) * (yy - r0) - (r1 - r0) * (xx - c0)) >= 0
        mask |= inside
    return mask


def projected_extent(lo, hi, az, el):
    X, Y, _ = raster_axes(az, el)
    corners = box_corners(lo, hi)
    return np.ptp(corners @ X), np.ptp(corners @ Y)
