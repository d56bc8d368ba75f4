#!/usr/bin/python3
"""Writes a synthetic CT acquisition as a scanner would leave it: camera images (HiPic .img) of
the dark signal, of the incident beam (flat) and of a sample over a half turn, with the three
image tables that recon_from_cam reads.

    scripts/synthetic_acquisition.py DIR WIDTH HEIGHT COUNT

DIR receives dark.img, flat0.img and flat1.img, sample0000.img ... (COUNT sample images of
WIDTH x HEIGHT pixels) and the tables dark.tbl, flat.tbl and sample.tbl (absolute paths, angles
in degrees). The sample is the Shepp-Logan phantom, its density falling off from the middle
detector row; sample image j is taken at j * 180 / COUNT degrees with the rotation axis on the
detector centre (r0/dr = -(WIDTH - 1) / 2). The dark signal varies by column, the flat field by
column and between its two images (at 0 and 180 degrees)."""

import os
import struct
import sys

import numpy as np

# Shepp-Logan ellipses: density, semi-axes, centre (fractions of the radius), rotation.
ELLIPSES = [(2, .69, .92, 0, 0, 0), (-.98, .6624, .874, 0, -.0184, 0),
            (-.02, .11, .31, .22, 0, -18), (-.02, .16, .41, -.22, 0, 18),
            (.01, .21, .25, 0, .35, 0), (.01, .046, .046, 0, .1, 0), (.01, .046, .046, 0, -.1, 0),
            (.01, .046, .023, -.08, -.605, 0), (.01, .023, .023, 0, -.606, 0),
            (.01, .023, .046, .06, -.605, 0)]


def phantom_sinogram(width, count):
    """Line integrals of the phantom (COUNT x WIDTH) at detector cells c - (W-1)/2 and angles
    j pi / N, scaled so that the strongest attenuation is exp(-2)."""
    radius = (width - 1) / 2 * 0.9
    theta = np.arange(count) * np.pi / count
    s = np.arange(width) - (width - 1) / 2
    sinogram = np.zeros((count, width))
    for rho, a, b, u0, v0, alpha in ELLIPSES:
        a, b, u0, v0, alpha = a * radius, b * radius, u0 * radius, v0 * radius, np.radians(alpha)
        a2 = (a * np.cos(theta - alpha)) ** 2 + (b * np.sin(theta - alpha)) ** 2
        offset = s[None, :] - (u0 * np.cos(theta) + v0 * np.sin(theta))[:, None]
        chord = np.maximum(a2[:, None] - offset ** 2, 0)
        sinogram += 2 * rho * a * b * np.sqrt(chord) / a2[:, None]
    return sinogram * (2.0 / sinogram.max())


def write_image(path, pixels):
    """A camera image: the 64-byte header, no comment, little-endian 16-bit pixels."""
    height, width = pixels.shape
    header = b"IM" + struct.pack("<HHHHHH", 0, width, height, 0, 0, 2) + bytes(50)
    data = np.clip(np.rint(pixels), 0, 65535).astype("<u2")
    with open(path, "wb") as f:
        f.write(header + data.tobytes())


def write_table(path, entries):
    with open(path, "w") as f:
        f.writelines("%s %.10g\n" % entry for entry in entries)


def main():
    if len(sys.argv) != 5:
        sys.exit("usage : synthetic_acquisition.py DIR WIDTH HEIGHT COUNT")
    directory = os.path.abspath(sys.argv[1])
    width, height, count = (int(v) for v in sys.argv[2:])
    if width < 2 or height < 1 or count < 1 or width > 32767 or height > 32767:
        sys.exit("synthetic_acquisition.py : bad size.")
    os.makedirs(directory, exist_ok=True)

    x = np.arange(width)[None, :]
    y = np.arange(height)[:, None]
    dark = 100.0 + 3 * (x % 7) + y + np.zeros((height, width))
    flats = [30000 + 2000 * np.sin(np.pi * (x + 0.5) / width) + 0 * y,
             29400 + 2000 * np.sin(np.pi * (x + 0.5) / width) + 0 * y]
    # Density per detector row: full in the middle row, half at the ends.
    middle = (height - 1) / 2
    density = 1 - 0.5 * ((y - middle) / max(middle, 1)) ** 2

    path = lambda name: os.path.join(directory, name)
    write_image(path("dark.img"), dark)
    write_image(path("flat0.img"), flats[0])
    write_image(path("flat1.img"), flats[1])
    write_table(path("dark.tbl"), [(path("dark.img"), 0)])
    write_table(path("flat.tbl"), [(path("flat0.img"), 0), (path("flat1.img"), 180)])

    sinogram = phantom_sinogram(width, count)
    samples = []
    for j in range(count):
        angle = j * 180.0 / count
        flat = flats[0] + (flats[1] - flats[0]) * (angle / 180)
        name = "sample%04d.img" % j
        write_image(path(name), dark + (flat - dark) * np.exp(-density * sinogram[j][None, :]))
        samples.append((path(name), angle))
    write_table(path("sample.tbl"), samples)


if __name__ == "__main__":
    main()
