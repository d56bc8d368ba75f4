"""Slice stacks for the stack-program tests: writing a stack of grey TIFF slices with a name
file, and reading back the slices a program wrote with libtiff (tiffcp) and tifffile."""

import os

import numpy as np
import tifffile

from suite_test import grey_tiff, tool


def pack_samples(samples, bits):
    """Rows of samples packed most significant bit first, each row padded to whole bytes."""
    samples = np.asarray(samples, dtype=np.uint64)
    if bits == 8:
        return samples.astype(np.uint8).tobytes()
    if bits == 16:
        return samples.astype("<u2").tobytes()
    height, width = samples.shape
    shifts = np.arange(bits - 1, -1, -1, dtype=np.uint64)
    bitarray = ((samples[:, :, None] >> shifts) & 1).astype(np.uint8).reshape(height, width * bits)
    return np.packbits(bitarray, axis=1).tobytes()


def write_slice(path, samples, bits=16):
    """One uncompressed grey slice: tifffile writes 8 and 16 bits, other depths are packed here."""
    samples = np.asarray(samples)
    if bits in (8, 16):
        tifffile.imwrite(path, samples.astype(np.uint8 if bits == 8 else np.uint16))
    else:
        height, width = samples.shape
        with open(path, "wb") as f:
            f.write(grey_tiff(width, height, bits, [pack_samples(samples, bits)]))


def write_stack(directory, slices, bits=16, prefix="s"):
    """Writes the slices (2-D arrays, possibly of different sizes; bits one depth or one per
    slice) as prefix000.tif ... into directory and returns the name of a name file listing
    them in order."""
    os.makedirs(directory, exist_ok=True)
    names = []
    for i, samples in enumerate(slices):
        name = "%s%03d.tif" % (prefix, i)
        depth = bits[i] if isinstance(bits, (list, tuple)) else bits
        write_slice(os.path.join(directory, name), samples, depth)
        names.append(name)
    name_file = os.path.join(directory, prefix + "_names.txt")
    with open(name_file, "w") as f:
        f.write("".join(n + "\n" for n in names))
    return name_file


def unpack(raw, bits, width, height):
    """Samples of uncompressed strip data, rows padded to whole bytes, MSB first."""
    if bits in (8, 16):
        dtype = np.uint8 if bits == 8 else "<u2"
        return np.frombuffer(raw, dtype=dtype)[:width * height].reshape(height, width).astype(np.int64)
    row_bytes = (width * bits + 7) // 8
    rows = np.frombuffer(raw, dtype=np.uint8)[:row_bytes * height].reshape(height, row_bytes)
    bitarray = np.unpackbits(rows, axis=1)[:, :width * bits].reshape(height, width, bits)
    weights = 1 << np.arange(bits - 1, -1, -1)
    return (bitarray.astype(np.int64) * weights).sum(axis=2)


def read_slice(path):
    """(bits per sample, samples) of a TIFF slice, decoded by libtiff's tiffcp."""
    plain = path + ".plain"
    result = tool("tiffcp", "-c", "none", path, plain)
    assert result.status == 0, result
    try:
        with tifffile.TiffFile(plain) as tif:
            page = tif.pages[0]
            bits = page.bitspersample
            width, height = page.imagewidth, page.imagelength
            with open(plain, "rb") as f:
                raw = b""
                for offset, count in zip(page.dataoffsets, page.databytecounts):
                    f.seek(offset)
                    raw += f.read(count)
    finally:
        os.remove(plain)
    return bits, unpack(raw, bits, width, height)


def read_numbered(directory):
    """The slices of a directory of numbered output slices: (file names, bit depths, volume)."""
    names = sorted(n for n in os.listdir(directory) if n.endswith(".tif"))
    depths, planes = [], []
    for name in names:
        bits, samples = read_slice(os.path.join(directory, name))
        depths.append(bits)
        planes.append(samples)
    return names, depths, np.array(planes)
