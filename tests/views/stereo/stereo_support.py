"""Fixtures of the stereo program tests: frame and Z-buffer TIFFs with line data, list lines,
and an analytic scene (a sphere and a box) rendered orthographically from any azimuth at
elevation 0, in the frame coordinates of the depth-frame renderers: column x, row y, depth
growing towards the viewer, 0 at the scene's centre."""

import math
import os

import numpy as np
import tifffile

from suite_test import run

WHITE = (255, 255, 255)


def write_frame(path, rgb, description=None):
    """An RGB (h x w x 3) or grey (h x w) frame TIFF, uncompressed, 8 or 16 bits."""
    photometric = "rgb" if rgb.ndim == 3 else "minisblack"
    tifffile.imwrite(path, rgb, photometric=photometric, description=description,
                     metadata=None)


def write_zbuffer(path, values, line_data=None):
    """A grey 16-bit (or 8-bit) Z-buffer TIFF with the line data as its description."""
    tifffile.imwrite(path, values, photometric="minisblack", description=line_data,
                     metadata=None)


def read_tiff(path):
    return tifffile.imread(path)


def list_line(frame, zbuf, box, z1, z2, unit, name=("10", "20")):
    x1, y1, x2, y2 = box
    words = "\t".join(name)
    head = f"{frame}\t{words}\t" if name else f"{frame}\t"
    return f"{head}{x1}\t{y1}\t{x2}\t{y2}\t{zbuf}\t{z1:f}\t{z2:f}\t{unit:e}\n"


def line_data(polylines):
    """The line-data text of polylines given as (colour, [(x, y, w), ...])."""
    out = []
    for (r, g, b), points in polylines:
        out.append(f"{len(points)}\t{r}\t{g}\t{b}\n")
        out.extend(f"{x:f}\t{y:f}\t{w:f}\n" for x, y, w in points)
    return "".join(out)


class Scene:
    """A sphere and an axis-aligned box in world units of one frame pixel."""

    def __init__(self, size=64):
        self.size = size
        k = size / 64  # the scene fills the same share of any frame size
        self.sphere = (k * np.array([8.0, -4.0, 2.0]), k * 12.0, (200, 130, 110))
        self.box = (k * np.array([-16.0, 2.0, -12.0]), k * np.array([0.0, 20.0, 12.0]),
                    (100, 120, 190))

    def render(self, azimuth):
        """(colour image h x w x 3 uint8, depth h x w with -inf where nothing is hit)."""
        n = self.size
        a = math.radians(azimuth)
        d = np.array([math.cos(a), math.sin(a), 0.0])
        x_axis = np.array([-math.sin(a), math.cos(a), 0.0])
        y_axis = np.array([0.0, 0.0, -1.0])
        sx = (np.arange(n) + 0.5 - n / 2)[None, :, None]
        sy = (np.arange(n) + 0.5 - n / 2)[:, None, None]
        base = sx * x_axis + sy * y_axis  # ray points at depth 0, shape (n, n, 3)
        depth = np.full((n, n), -np.inf)
        image = np.full((n, n, 3), 255, np.uint8)
        # Sphere: the nearer root of |base + t d - c|^2 = r^2.
        centre, radius, colour = self.sphere
        rel = base - centre
        b = rel @ d
        disc = b * b - (np.sum(rel * rel, axis=2) - radius * radius)
        t = -b + np.sqrt(np.maximum(disc, 0))
        hit = (disc >= 0) & (t > depth)
        depth[hit] = t[hit]
        normal = (rel + t[..., None] * d) / radius
        light = np.clip(normal @ d, 0, 1)[..., None]  # lit from the eye, as the renderers do
        image[hit] = (np.array(colour) * (0.4 + 0.6 * light))[hit].astype(np.uint8)
        # Box: slab intersection; the viewer looks along -d, so the visible face is where
        # the ray leaves the slabs at the largest t.
        lo, hi, colour = self.box
        t_near = np.full((n, n), -np.inf)
        t_far = np.full((n, n), np.inf)
        for k in range(3):
            if abs(d[k]) < 1e-12:
                outside = (base[..., k] < lo[k]) | (base[..., k] > hi[k])
                t_far[outside] = -np.inf
                continue
            t1 = (lo[k] - base[..., k]) / d[k]
            t2 = (hi[k] - base[..., k]) / d[k]
            t_near = np.maximum(t_near, np.minimum(t1, t2))
            t_far = np.minimum(t_far, np.maximum(t1, t2))
        hit = (t_far >= t_near) & (t_far > depth)
        depth[hit] = t_far[hit]
        image[hit] = colour
        return image, depth

    def write(self, directory, azimuth, stem="f", name=("10", "20")):
        """Frame and Z-buffer TIFFs of the scene at the azimuth; returns the list line."""
        image, depth = self.render(azimuth)
        drawn = np.isfinite(depth)
        z1, z2 = float(depth[drawn].min()), float(depth[drawn].max())
        unit = (z2 - z1) / 65535
        values = np.zeros(depth.shape, np.uint16)
        values[drawn] = np.floor((depth[drawn] - z1) / unit + 0.5).astype(np.uint16)
        rows, cols = np.nonzero(drawn)
        box = (cols.min(), rows.min(), cols.max(), rows.max())
        frame = os.path.join(directory, stem + "_frame.tif")
        zbuf = os.path.join(directory, stem + "_z.tif")
        write_frame(frame, image)
        write_zbuffer(zbuf, values)
        return list_line(frame, zbuf, box, z1, z2, unit, name)


def run_stereo(program, angle, pattern, listing, env=None):
    return run(program, angle, pattern, input=listing, env=env)


def psnr(a, b):
    mse = np.mean((a.astype(np.float64) - b.astype(np.float64)) ** 2)
    return float("inf") if mse == 0 else 10 * math.log10(255.0 ** 2 / mse)


def union_box(width, height, entries, angles):
    """The union box (x1, y1, x2, y2) of turned object boxes, entries as (x1, y1, x2, y2, z1,
    z2): the columns the box corners reach at both depths, truncated, held inside the frame."""
    bx1, by1, bx2, by2 = width, height, -1, -1
    for x1, y1, x2, y2, z1, z2 in entries:
        for angle in angles:
            s, c = math.sin(angle * 0.017453292519943295), math.cos(angle * 0.017453292519943295)
            t = (1 - c) * width / 2
            for z in (z1, z2):
                u = int((x1 + 0.5) * c + t - z * s)
                if u < bx1:
                    bx1 = max(u, 0)
                u = int((x2 + 0.5) * c + t - z * s)
                if u > bx2:
                    bx2 = min(u, width - 1)
            by1, by2 = min(by1, max(y1, 0)), max(by2, min(y2, height - 1))
    return bx1, by1, bx2, by2


def parse_line(line):
    f = line.split()
    return tuple(int(v) for v in f[-8:-4]) + (float(f[-3]), float(f[-2]))
