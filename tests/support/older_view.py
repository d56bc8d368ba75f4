"""An independent numpy ray-marcher of the command-line renderers' view mapping, for their
tests: the box (0,0,0)-(X ux, Y uy, Z uz) fitted to a raster of ceil(projected extent) pixels
per axis, rows counted upwards, the raster placed in the frame at ox = (size - w) / 2 and
oy = (size + h) / 2 - 1; plus stack writers and silhouette comparisons."""

import math
import os

import numpy as np
from PIL import Image
from scipy import ndimage


def axes(az, el):
    a, e = az * 3.141592653589793 / 180, el * 3.141592653589793 / 180
    ex = np.array([-math.sin(a), math.cos(a), 0.0])
    ey = np.array([-math.cos(a) * math.sin(e), -math.sin(a) * math.sin(e), math.cos(e)])
    ez = np.array([math.cos(a) * math.cos(e), math.sin(a) * math.cos(e), math.sin(e)])
    return ex, ey, ez


def frame_size(shape, unit, size=None):
    """(frame size, scaled units) for a stack of shape (Z, Y, X)."""
    Z, Y, X = shape
    diagonal = math.sqrt((X * unit[0]) ** 2 + (Y * unit[1]) ** 2 + (Z * unit[2]) ** 2)
    if size is None:
        return math.ceil(diagonal), tuple(unit)
    return size, tuple(u * size / diagonal for u in unit)


def march(solid, unit, size, az, el):
    """For every frame pixel: whether the view ray of its raster pixel meets a solid voxel, the
    (z, y, x) index of the first voxel met and the axis (0 x, 1 y, 2 z) of the face it enters
    by. solid[z][y][x]; unit already scaled. Returns (hit, index, axis) as arrays of the frame's
    shape (rows from the top)."""
    Z, Y, X = solid.shape
    ex, ey, ez = axes(az, el)
    ext = np.array([X * unit[0], Y * unit[1], Z * unit[2]])
    corners = np.array([[i & 1, (i >> 1) & 1, (i >> 2) & 1] for i in range(8)]) * ext
    px, py = corners[:4] @ ex, corners @ ey
    w, h = math.ceil(px.max() - px.min()), math.ceil(py.max() - py.min())
    sx = (w - 1) / (px.max() - px.min())
    sy = (h - 1) / (py.max() - py.min())
    ox, oy = int((size - w) / 2), int((size + h) / 2) - 1
    i, j = np.mgrid[0:size, 0:size]
    rx, ry = j - ox, oy - i
    inside = (rx >= 0) & (rx < w) & (ry >= 0) & (ry < h)
    base = ((rx / sx + px.min())[..., None] * ex + (ry / sy + py.min())[..., None] * ey).reshape(-1, 3)
    zs, ys, xs = np.nonzero(solid)
    lo = np.stack([xs, ys, zs], 1) * np.array(unit)
    hi = lo + np.array(unit)
    near = np.full((base.shape[0], len(xs)), -np.inf)
    far = np.full((base.shape[0], len(xs)), np.inf)
    far_axis = np.zeros((base.shape[0], len(xs)), int)
    for d in range(3):
        if abs(ez[d]) > 1e-12:
            t1 = (lo[None, :, d] - base[:, None, d]) / ez[d]
            t2 = (hi[None, :, d] - base[:, None, d]) / ez[d]
            near = np.maximum(near, np.minimum(t1, t2))
            upper = np.maximum(t1, t2)
            far_axis = np.where(upper < far, d, far_axis)
            far = np.minimum(far, upper)
        else:
            ok = (lo[None, :, d] <= base[:, None, d]) & (base[:, None, d] <= hi[None, :, d])
            far = np.where(ok, far, -np.inf)
    met = near < far
    score = np.where(met, far, -np.inf)
    best = np.argmax(score, 1) if len(xs) else np.zeros(base.shape[0], int)
    hit = (met.any(1) if len(xs) else np.zeros(base.shape[0], bool)).reshape(size, size) & inside
    index = np.stack([zs[best], ys[best], xs[best]], 1).reshape(size, size, 3) if len(xs) else None
    axis = far_axis[np.arange(base.shape[0]), best].reshape(size, size) if len(xs) else None
    return hit, index, axis


def boundary_zone(mask, reach=2):
    """The pixels within `reach` pixels of the boundary of a mask."""
    structure = np.ones((2 * reach + 1, 2 * reach + 1), bool)
    return ndimage.binary_dilation(mask, structure) & ~ndimage.binary_erosion(mask, structure,
                                                                              border_value=1)


def write_stack(directory, names_path, volume, bits=8):
    """Writes volume[z] as grey TIFF slices s000.tif ... with Pillow and a name file."""
    os.makedirs(directory, exist_ok=True)
    names = []
    for z, plane in enumerate(volume):
        name = "s%03d.tif" % z
        if bits == 8:
            Image.fromarray(plane.astype(np.uint8), "L").save(os.path.join(directory, name))
        else:
            Image.fromarray(plane.astype(np.uint16), "I;16").save(os.path.join(directory, name))
        names.append(name)
    with open(names_path, "w") as f:
        f.write("\n".join(names) + "\n")


def random_object(seed, shape=(5, 6, 7)):
    """Values 1..3 in about half of the voxels of a stack [z][y][x], else 0."""
    rng = np.random.default_rng(seed)
    return rng.integers(1, 4, shape) * (rng.random(shape) < 0.5)


def face_scale(az, el, axis, bias, gamma):
    """(bias + (255 - bias) |c|^(1/gamma)) / 255 for the face direction of an axis."""
    c = abs(axes(az, el)[2][axis])
    return (bias + (255 - bias) * c ** (1 / gamma)) / 255


def steady(hit, key, reach=1):
    """The hit pixels whose (2 reach + 1)^2 neighbourhood holds one key only."""
    same = hit.copy()
    for dy in range(-reach, reach + 1):
        for dx in range(-reach, reach + 1):
            same &= np.roll(np.roll(key, dy, 0), dx, 1) == key
    return same


def face_seams(hit, index, axis):
    """The pixels whose 3 x 3 neighbourhood sees more than one voxel face (seams between faces,
    where the rounded corners of merged face triangles may leave a pixel open)."""
    key = np.where(hit, ((index[..., 0] * 1000 + index[..., 1]) * 1000 + index[..., 2]) * 4 + axis, -1)
    return hit & ~steady(hit, key)
