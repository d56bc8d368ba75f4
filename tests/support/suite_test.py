"""Helpers shared by the program tests: running the built programs, temporary directories,
and small writers of the suite's file formats for fixtures."""

import os
import shutil
import struct
import subprocess
import tempfile
import unittest

BIN = os.environ.get("SUITE_BIN", os.path.join(os.path.dirname(__file__), "..", "..", "build", "bin"))


class Result:
    def __init__(self, completed):
        self.status = completed.returncode
        self.out = completed.stdout
        self.err = completed.stderr.decode("utf-8", "replace")

    @property
    def text(self):
        return self.out.decode("utf-8", "replace")

    def __repr__(self):
        return f"Result(status={self.status}, out={self.out[:200]!r}, err={self.err[:500]!r})"


def program(name):
    return os.path.join(BIN, name)


def run(name, *args, input=None, env=None, cwd=None, timeout=300):
    """Runs a built program with the given arguments; input is bytes or str for stdin."""
    if isinstance(input, str):
        input = input.encode()
    full_env = dict(os.environ)
    if env:
        full_env.update(env)
    completed = subprocess.run([program(name)] + [str(a) for a in args], input=input,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               env=full_env, cwd=cwd, timeout=timeout)
    return Result(completed)


def tool(*args, input=None):
    """Runs an outside tool (tiffcp, tiffinfo, giftext ...) and returns its Result."""
    if isinstance(input, str):
        input = input.encode()
    completed = subprocess.run([str(a) for a in args], input=input, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, timeout=300)
    return Result(completed)


class SuiteCase(unittest.TestCase):
    """A test case with a fresh temporary directory per test."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="suite-test-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)

    def path(self, *names):
        return os.path.join(self.dir, *names)

    def assertOk(self, result):
        self.assertEqual(result.status, 0, repr(result))
        return result

    def assertFails(self, result, message):
        """The run ended with status 1 and its standard error is exactly the message line."""
        self.assertEqual(result.status, 1, repr(result))
        self.assertEqual(result.err, message + "\n", repr(result))

    def assertUsage(self, name, usage, *args):
        self.assertFails(run(name, *args), usage)

    def assertNoTemporaries(self, directory=None):
        left = [n for n in os.listdir(directory or self.dir) if ".tmp" in n]
        self.assertEqual(left, [])


# Camera images ("IM" header of 64 bytes, comment, little-endian 16-bit pixels).

def cam_bytes(width, height, pixels, comment=b"", file_type=2, stored_width=None,
              stored_height=None, comment_length=None):
    header = b"IM" + struct.pack(
        "<HHHHHH",
        len(comment) if comment_length is None else comment_length,
        width if stored_width is None else stored_width,
        height if stored_height is None else stored_height,
        0, 0, file_type) + bytes(50)
    data = struct.pack("<%dH" % len(pixels), *[int(p) for p in pixels])
    return header + comment + data


def write_cam(path, width, height, pixels, comment=b"", **kwargs):
    with open(path, "wb") as f:
        f.write(cam_bytes(width, height, pixels, comment, **kwargs))


def read_cam(path_or_bytes):
    """Returns (width, height, comment, pixel list) of a camera image."""
    data = path_or_bytes
    if isinstance(path_or_bytes, str):
        with open(path_or_bytes, "rb") as f:
            data = f.read()
    assert data[:2] == b"IM"
    c, w, h, xo, yo, t = struct.unpack("<HHHHHH", data[2:14])
    assert (xo, yo, t) == (0, 0, 2) and data[14:64] == bytes(50)
    comment = data[64:64 + c]
    pixels = list(struct.unpack("<%dH" % (w * h), data[64 + c:64 + c + 2 * w * h]))
    assert len(data) == 64 + c + 2 * w * h
    return w, h, comment, pixels


# TIFF files built field by field, for fixtures that no library would write.

SHORT, LONG, ASCII = 3, 4, 2


def tiff_bytes(entries, blobs=(), order="<"):
    """A TIFF file: header, then the blobs (each placed at an even offset), then the IFD.
    entries: list of (tag, type, count, value); value is an int, a list of ints (stored
    inline when they fit, else after the blobs), bytes (ASCII), or ("blob", i) for the
    offset of blob i. Returns the file bytes and the offsets of the blobs."""
    magic = b"II" if order == "<" else b"MM"
    out = bytearray(magic + struct.pack(order + "HI", 42, 0))
    offsets = []
    for blob in blobs:
        if len(out) % 2:
            out += b"\0"
        offsets.append(len(out))
        out += blob
    fields = []
    for tag, typ, count, value in entries:
        size = {SHORT: 2, LONG: 4, ASCII: 1}.get(typ, 4)
        if isinstance(value, list) and value and isinstance(value[0], tuple):
            value = [offsets[v[1]] for v in value]
        if isinstance(value, tuple) and value[0] == "blob":
            field = struct.pack(order + "I", offsets[value[1]])
        else:
            if isinstance(value, int):
                raw = struct.pack(order + ("H" if typ == SHORT else "I"), value)
            elif isinstance(value, bytes):
                raw = value
            else:
                raw = b"".join(struct.pack(order + ("H" if typ == SHORT else "I"), v) for v in value)
            if len(raw) <= 4:
                field = raw + bytes(4 - len(raw))
            else:
                if len(out) % 2:
                    out += b"\0"
                field = struct.pack(order + "I", len(out))
                out += raw
        fields.append((tag, typ, count, field))
    if len(out) % 2:
        out += b"\0"
    ifd = len(out)
    out += struct.pack(order + "H", len(fields))
    for tag, typ, count, field in fields:
        out += struct.pack(order + "HHI", tag, typ, count) + field
    out += struct.pack(order + "I", 0)
    out[4:8] = struct.pack(order + "I", ifd)
    return bytes(out), offsets


def grey_tiff(width, height, bits, strips, compression=1, rows_per_strip=None, order="<",
              photometric=1, extra=(), drop=(), replace=None):
    """A grey TIFF with the given strip data; extra entries are added, tags in drop left out,
    and replace maps a tag to a new (type, count, value)."""
    replace = replace or {}
    n = len(strips)
    entries = [
        (256, SHORT, 1, width), (257, SHORT, 1, height), (258, SHORT, 1, bits),
        (259, SHORT, 1, compression), (262, SHORT, 1, photometric),
        (273, LONG, n, [("blob", i) for i in range(n)] if n > 1 else ("blob", 0)),
        (277, SHORT, 1, 1),
        (278, LONG, 1, rows_per_strip if rows_per_strip is not None else height),
        (279, LONG, n, [len(s) for s in strips] if n > 1 else len(strips[0])),
    ] + list(extra)
    fixed = []
    for tag, typ, count, value in entries:
        if tag in drop:
            continue
        if tag in replace:
            typ, count, value = replace[tag]
        fixed.append((tag, typ, count, value))
    fixed.sort(key=lambda e: e[0])
    return tiff_bytes(fixed, strips, order)[0]


def pack_codes(codes, widths):
    """Packs LZW codes most significant bit first with the given width per code."""
    bits = 0
    count = 0
    out = bytearray()
    for code, width in zip(codes, widths):
        bits = bits << width | code
        count += width
        while count >= 8:
            count -= 8
            out.append((bits >> count) & 0xFF)
    if count:
        out.append((bits << (8 - count)) & 0xFF)
    return bytes(out)


def lzw_widths(codes):
    """The code widths a TIFF LZW decoder reads the codes with (early change)."""
    widths = []
    width, nxt, old = 9, 258, 256
    for code in codes:
        widths.append(width)
        if code == 256:
            width, old = 9, 256
        elif code == 257:
            pass
        elif old == 256:
            nxt, old = 258, code
        else:
            nxt += 1
            if nxt in (511, 1023, 2047) and width < 12:
                width += 1
            old = code
    return widths


def lzw_strip(codes):
    return pack_codes(codes, lzw_widths(codes))


# Sinogram files: "W\tN\n", then N rows of W little-endian float64 values.

def sinogram_bytes(rows, header=None):
    """rows: N x W values (nested lists or a numpy array)."""
    import numpy as np
    data = np.asarray(rows, dtype="<f8")
    if header is None:
        header = b"%d\t%d\n" % (data.shape[1], data.shape[0])
    return header + data.tobytes()


def write_sinogram(path, rows, header=None):
    with open(path, "wb") as f:
        f.write(sinogram_bytes(rows, header))


def read_tiff_array(path):
    """The samples of a grey TIFF (any compression the suite writes) as a numpy array, and its
    image description (None when absent), read with Pillow."""
    import numpy as np
    from PIL import Image
    with Image.open(path) as image:
        description = image.tag_v2.get(270)
        return np.array(image), description
