"""Fixture writers and independent readers for the programs on single TIFF images: any depth
of grey, RGB and palette images written through the suite's tiff_probe driver (or Pillow for
the common forms), read back with tifffile after `tiffcp -c none` and checked with tiffinfo's
tags, so that odd depths are decoded by a reader of their own."""

import os
import subprocess
import tempfile

import numpy as np
import tifffile

from suite_test import grey_tiff, run


def _probe_write(kind, path, width, height, bits, data, description=None):
    extra = ["-" if description is None else description]
    result = run("tiff_probe", "write", kind, path, width, height, bits, *extra, input=data)
    assert result.status == 0, repr(result)


def write_grey(path, samples, bits, description=None):
    samples = np.asarray(samples)
    h, w = samples.shape
    _probe_write("grey", path, w, h, bits, samples.astype("<u2").tobytes(), description)


def write_bilevel(path, samples, photometric=1):
    """A 1-bit uncompressed grey TIFF, black at zero unless photometric is 0."""
    samples = np.asarray(samples, dtype=np.uint8)
    h, w = samples.shape
    strip = np.packbits(samples, axis=1).tobytes()
    with open(path, "wb") as f:
        f.write(grey_tiff(w, h, 1, [strip], photometric=photometric))


def write_rgb(path, planes, bits):
    """planes: (3, h, w) array of samples."""
    planes = np.asarray(planes)
    _, h, w = planes.shape
    _probe_write("rgb", path, w, h, bits, planes.astype("<u2").tobytes())


def write_palette(path, indices, bits, colormap, description=None):
    """colormap: (3, 2^bits) 16-bit entries."""
    indices = np.asarray(indices)
    h, w = indices.shape
    data = indices.astype("<u2").tobytes() + np.asarray(colormap).astype("<u2").tobytes()
    _probe_write("palette", path, w, h, bits, data, description)


def tags(path):
    """The tags tiffinfo reports, as a dict of name to text."""
    out = subprocess.run(["tiffinfo", path], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         check=True).stdout.decode()
    found = {}
    for line in out.splitlines():
        line = line.strip()
        if line.startswith("Bits/Sample:"):
            found["bits"] = int(line.split(":")[1])
        elif line.startswith("Photometric Interpretation:"):
            found["photometric"] = line.split(":", 1)[1].strip()
        elif line.startswith("Samples/Pixel:"):
            found["samples"] = int(line.split(":")[1])
        elif line.startswith("Image Width:"):
            parts = line.split()
            found["width"], found["height"] = int(parts[2]), int(parts[5])
    return found


def read_image(path):
    """(tags, samples) of a TIFF: samples as an (h, w) or (h, w, 3) integer array (palette
    images give their indices), decoded by tifffile from an uncompressed copy."""
    with tempfile.TemporaryDirectory() as scratch:
        plain = os.path.join(scratch, "plain.tif")
        subprocess.run(["tiffcp", "-c", "none", path, plain], check=True,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        with tifffile.TiffFile(plain) as tif:
            page = tif.pages[0]
            colormap = page.colormap
            description = page.tags[270].value if 270 in page.tags else None
            if page.bitspersample in (8, 16, 32):
                samples = page.asarray()
            else:
                samples = _unpack_strips(tif, page)
    found = tags(path)
    found["colormap"] = colormap
    found["description"] = description
    return found, np.asarray(samples).astype(np.int64)


def _unpack_strips(tif, page):
    """The samples of an uncompressed image of a depth tifffile cannot unpack: its strips as
    tifffile locates them, each row's bits read most significant first."""
    h, w = page.imagelength, page.imagewidth
    channels = page.samplesperpixel
    bits = page.bitspersample
    data = bytearray()
    for offset, count in zip(page.dataoffsets, page.databytecounts):
        tif.filehandle.seek(offset)
        data += tif.filehandle.read(count)
    row_bytes = (w * channels * bits + 7) // 8
    rows = np.frombuffer(bytes(data[:row_bytes * h]), dtype=np.uint8).reshape(h, row_bytes)
    bit_rows = np.unpackbits(rows, axis=1)[:, :w * channels * bits]
    weights = 1 << np.arange(bits - 1, -1, -1, dtype=np.int64)
    values = bit_rows.reshape(h, w * channels, bits).astype(np.int64) @ weights
    return values.reshape(h, w, channels) if channels > 1 else values.reshape(h, w)


def read_grey_or_rgb(path):
    """('grey' or 'rgb', samples as (h, w, 3)) of an 8-bit result: grey images repeated to
    three channels, so that either form compares with an expected colour image."""
    found, samples = read_image(path)
    assert found["bits"] == 8, found
    if found["samples"] == 1:
        assert found["photometric"].startswith("min-is-black"), found
        return "grey", np.repeat(samples[:, :, None], 3, axis=2)
    assert found["samples"] == 3 and found["photometric"].startswith("RGB"), found
    return "rgb", samples


def scale8(samples, bits):
    """The 8-bit value trunc(v * 255 / (2^bits - 1) + 0.5) of samples of a depth."""
    scale = 255.0 / float((1 << bits) - 1)
    return np.trunc(np.asarray(samples, dtype=np.float64) * scale + 0.5).astype(np.int64)
