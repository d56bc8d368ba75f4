"""An independent model of the environment-configured view renderers for their tests: the
view mapping of the view frame, a ray caster that finds the first solid voxel behind every
pixel centre, and the depth-slope shading."""

import math

import numpy as np

FLT_MAX = float(np.finfo(np.float32).max)
LIMIT = 2.0 ** -23


def view_axes(az, el):
    a, e = az * math.pi / 180, el * math.pi / 180
    ex = np.array([-math.sin(a), math.cos(a), 0.0])
    ey = np.array([math.cos(a) * math.sin(e), math.sin(a) * math.sin(e), -math.cos(e)])
    ez = np.array([math.cos(a) * math.cos(e), math.sin(a) * math.cos(e), math.sin(e)])
    return ex, ey, ez


def ray_cast(solid, values, unit, n, az, el, offset=(0.0, 0.0)):
    """For every pixel centre of an n x n frame: the value of the first solid voxel the view
    ray meets (0 for none) and the frame depth of that hit (-FLT_MAX for none), by slab
    intersection of the ray with every solid voxel's box. solid, values: [z][y][x]."""
    Z, Y, X = solid.shape
    ext = np.array([X * unit[0], Y * unit[1], Z * unit[2]])
    lo, hi = np.minimum(0, ext), np.maximum(0, ext)
    scale = (n - LIMIT) / np.linalg.norm(hi - lo)
    ex, ey, ez = view_axes(az, el)
    g = scale * (lo + hi)
    ox, oy, oz = (n - LIMIT - ex @ g) * 0.5, (n - LIMIT - ey @ g) * 0.5, -(ez @ g) * 0.5
    j, i = np.meshgrid(np.arange(n) + 0.5 + offset[0], np.arange(n) + 0.5 + offset[1])
    p0 = (((j - ox) / scale)[..., None] * ex + ((i - oy) / scale)[..., None] * ey).reshape(-1, 3)
    zs, ys, xs = np.nonzero(solid)
    corner0 = np.stack([xs, ys, zs], 1) * np.array(unit)
    corner1 = (np.stack([xs, ys, zs], 1) + 1) * np.array(unit)
    b0, b1 = np.minimum(corner0, corner1), np.maximum(corner0, corner1)
    near = np.full((p0.shape[0], len(xs)), -np.inf)
    far = np.full((p0.shape[0], len(xs)), np.inf)
    for d in range(3):
        if ez[d] != 0:
            t1 = (b0[None, :, d] - p0[:, None, d]) / ez[d]
            t2 = (b1[None, :, d] - p0[:, None, d]) / ez[d]
            near = np.maximum(near, np.minimum(t1, t2))
            far = np.minimum(far, np.maximum(t1, t2))
        else:
            inside = (b0[None, :, d] <= p0[:, None, d]) & (p0[:, None, d] <= b1[None, :, d])
            far = np.where(inside, far, -np.inf)
    hit = near < far
    exit_t = np.where(hit, far, -np.inf)
    best = np.argmax(exit_t, 1)
    any_hit = hit.any(1)
    value = np.where(any_hit, values[zs[best], ys[best], xs[best]], 0).reshape(n, n)
    depth = np.where(any_hit, scale * exit_t[np.arange(len(best)), best] + oz, -FLT_MAX)
    return value, depth.astype(np.float32).reshape(n, n)


def unambiguous(solid, values, unit, n, az, el):
    """The first-hit values and depths at the pixel centres, and a mask of the pixels whose
    hit does not change when the centre moves by 1e-4 pixel (centres on a voxel edge)."""
    value, depth = ray_cast(solid, values, unit, n, az, el)
    clear = np.ones((n, n), bool)
    for offset in [(1e-4, 0), (-1e-4, 0), (0, 1e-4), (0, -1e-4)]:
        clear &= ray_cast(solid, values, unit, n, az, el, offset)[0] == value
    return value, depth, clear


def shade(depth, light, axes, colour, background, gf=1.0, rs=1.0):
    """The shading of a depth map as the view renderers shade it; pixels not drawn keep the
    background."""
    ex, ey, ez = axes
    lx, ly, lz = ex @ light, ey @ light, ez @ light
    d32 = depth.astype(np.float32)
    gx = np.empty(d32.shape)
    gy = np.empty(d32.shape)
    gx[:, 1:-1] = (d32[:, 2:] - d32[:, :-2]).astype(np.float64) * 0.5
    gx[:, 0] = d32[:, 1] - d32[:, 0]
    gx[:, -1] = d32[:, -1] - d32[:, -2]
    gy[1:-1, :] = (d32[2:, :] - d32[:-2, :]).astype(np.float64) * 0.5
    gy[0, :] = d32[1, :] - d32[0, :]
    gy[-1, :] = d32[-1, :] - d32[-2, :]
    d = lz - lx * gx - ly * gy
    with np.errstate(all="ignore"):
        c2 = d * d / ((gx * gx + 1) + gy * gy)
    h = (c2.view(np.int64) >> 32).astype(np.float64)
    h2 = np.trunc((0.5 / gf) * (h - 1072632447) + 1072632447).astype(np.int64)
    p = ((h2 & 0xFFFFFFFF) << 32).astype(np.int64).view(np.float64)
    g = np.clip(np.nan_to_num(p, nan=1.0), 0, 1)
    factor = np.where(d > 0, g * rs + (1 - rs), 1 - rs)
    return np.where(d32 == -FLT_MAX, background, np.trunc(colour * factor + 0.5))
