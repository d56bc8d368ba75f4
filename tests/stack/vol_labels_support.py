"""Fixtures and readers shared by the tests of the stack labelling programs: slice stacks
written with tifffile, label slices read back through libtiff, and the printed tables."""

import os
import resource
import subprocess

import numpy as np
import tifffile

from suite_test import grey_tiff, program, run, tool


SANITIZED = bool(os.environ.get("SUITE_SANITIZED"))


def write_stack(directory, volume, names=None):
    """Writes volume[z] as uncompressed slice z (8-bit or 16-bit as the array's type) and
    returns the slice names in stack order."""
    os.makedirs(directory, exist_ok=True)
    names = names or ["s%03d.tif" % z for z in range(volume.shape[0])]
    for name, plane in zip(names, volume):
        tifffile.imwrite(os.path.join(directory, name), plane)
    return names


def unpack(raw, bits, width, height):
    """Samples of uncompressed strip data, rows padded to whole bytes, most significant first."""
    if bits in (8, 16):
        dtype = np.uint8 if bits == 8 else "<u2"
        return np.frombuffer(raw, dtype=dtype)[:width * height].reshape(height, width)
    row_bytes = (width * bits + 7) // 8
    rows = np.frombuffer(raw, dtype=np.uint8)[:row_bytes * height].reshape(height, row_bytes)
    bitarray = np.unpackbits(rows, axis=1)[:, :width * bits].reshape(height, width, bits)
    return (bitarray * (1 << np.arange(bits - 1, -1, -1))).sum(axis=2)


def read_slice(path, scratch):
    """A written slice decoded by libtiff (tiffcp -c none): (bits per sample, samples)."""
    result = tool("tiffcp", "-c", "none", path, scratch)
    assert result.status == 0, result
    with tifffile.TiffFile(scratch) as tif:
        page = tif.pages[0]
        bits = page.bitspersample
        width, height = page.imagewidth, page.imagelength
        with open(scratch, "rb") as f:
            raw = b""
            for offset, count in zip(page.dataoffsets, page.databytecounts):
                f.seek(offset)
                raw += f.read(count)
    return bits, unpack(raw, bits, width, height).astype(np.int64)


def read_stack(directory, names, scratch):
    """The written slices as one array and the set of their bits per sample."""
    slices = [read_slice(os.path.join(directory, n), scratch) for n in names]
    return np.stack([s for _, s in slices]), {b for b, _ in slices}


def table(text):
    """A printed table: the first line's count, then that many rows of tab-separated fields
    (integers, other fields as text)."""
    lines = text.split("\n")
    count = int(lines[0])
    assert lines[1 + count:] == [""], text
    rows = [tuple(int(f) if f.lstrip("-").isdigit() else f for f in line.split("\t"))
            for line in lines[1:1 + count]]
    return count, rows


def box_of(mask):
    """(xmin, ymin, zmin, xmax, ymax, zmax) of a non-empty [z, y, x] mask."""
    z, y, x = np.nonzero(mask)
    return (int(x.min()), int(y.min()), int(z.min()), int(x.max()), int(y.max()), int(z.max()))


def run_on_stack(case, name, volume, *args, slices=True):
    """Writes `volume` as a fresh stack in the SuiteCase's directory and runs the program on
    it ("-" as nameFile, then `args`, then an output directory when `slices`). Returns the
    table rows, the written slices as one array (None without slices) and their bits per
    sample."""
    case.runs = getattr(case, "runs", 0) + 1
    stack = case.path("in%d" % case.runs)
    names = write_stack(stack, volume)
    arguments = [stack, "-"] + list(args)
    if slices:
        out = case.path("out%d" % case.runs)
        os.makedirs(out)
        arguments.append(out)
    result = case.assertOk(run(name, *arguments))
    count, rows = table(result.text)
    case.assertEqual(count, len(rows))
    if not slices:
        return rows, None, None
    case.assertEqual(sorted(os.listdir(out)), sorted(names))
    written, bits = read_stack(out, names, case.path("plain.tif"))
    return rows, written, bits


def huge_slice_stack(directory):
    """A stack of one 200-byte slice whose header claims 60000 x 60000 samples."""
    os.makedirs(directory)
    with open(os.path.join(directory, "h.tif"), "wb") as f:
        f.write(grey_tiff(60000, 60000, 8, [bytes(100)]))
    return directory


def run_limited(name, *args, limit=512 << 20):
    """Runs a program under an address-space limit and returns (status, stderr). Sanitized
    builds, whose shadow memory needs more, run without the limit."""

    def limited():
        if not SANITIZED:
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

    done = subprocess.run([program(name)] + [str(a) for a in args], capture_output=True,
                          preexec_fn=limited, timeout=120)
    return done.returncode, done.stderr.decode()
