"""Fixtures and an independent reader for the stack program tests: slices of any depth from
1 to 16 bits written field by field, and TIFF files read back through libtiff's tiffcp
(which undoes the compression) with the samples unpacked here."""

import os
import struct
import tempfile

import numpy as np

from suite_test import ASCII, LONG, SHORT, grey_tiff, tiff_bytes, tool


def pack_rows(values, bits):
    """Packs a 2-D array of samples most significant bit first, each row on a byte boundary."""
    values = np.asarray(values, dtype=np.uint32)
    if bits == 8:
        return values.astype(np.uint8).tobytes()
    if bits == 16:
        return values.astype("<u2").tobytes()
    out = bytearray()
    for row in values:
        bitstring = "".join(format(int(v), "0%db" % bits) for v in row)
        bitstring += "0" * (-len(bitstring) % 8)
        out += int(bitstring, 2).to_bytes(len(bitstring) // 8, "big") if bitstring else b""
    return bytes(out)


def write_slice(path, values, bits, photometric=1, description=None, colormap=None):
    """An uncompressed grey (or palette, with a 3 x 2^bits colormap) slice of 1 to 16 bits."""
    values = np.asarray(values)
    height, width = values.shape
    extra = []
    if description is not None:
        extra.append((270, ASCII, len(description) + 1, description.encode() + b"\0"))
    if colormap is not None:
        flat = [int(v) for v in np.asarray(colormap).ravel()]
        extra.append((320, SHORT, len(flat), flat))
    with open(path, "wb") as f:
        f.write(grey_tiff(width, height, bits, [pack_rows(values, bits)],
                          photometric=photometric, extra=extra))


def write_rgb(path, planes, bits=8):
    """An uncompressed chunky RGB slice of 8 or 16 bits from an array of shape (h, w, 3)."""
    planes = np.asarray(planes)
    height, width, _ = planes.shape
    data = planes.astype(np.uint8 if bits == 8 else "<u2").tobytes()
    entries = [(256, SHORT, 1, width), (257, SHORT, 1, height), (258, SHORT, 3, [bits] * 3),
               (259, SHORT, 1, 1), (262, SHORT, 1, 2), (273, LONG, 1, ("blob", 0)),
               (277, SHORT, 1, 3), (278, LONG, 1, height), (279, LONG, 1, len(data))]
    with open(path, "wb") as f:
        f.write(tiff_bytes(entries, [data])[0])


class Tiff:
    """A TIFF file as libtiff sees it: its tags and its samples."""

    def __init__(self, path):
        with tempfile.TemporaryDirectory() as scratch:
            plain = os.path.join(scratch, "plain.tif")
            result = tool("tiffcp", "-c", "none", "-r", "1000000", path, plain)
            assert result.status == 0, result
            with open(plain, "rb") as f:
                data = f.read()
        order = "<" if data[:2] == b"II" else ">"
        (ifd,) = struct.unpack_from(order + "I", data, 4)
        (n,) = struct.unpack_from(order + "H", data, ifd)
        self.tags = {}
        for i in range(n):
            tag, typ, count = struct.unpack_from(order + "HHI", data, ifd + 2 + 12 * i)
            size = {1: 1, 2: 1, 3: 2, 4: 4, 5: 8}.get(typ, 1) * count
            at = ifd + 10 + 12 * i
            if size > 4:
                (at,) = struct.unpack_from(order + "I", data, at)
            raw = data[at:at + size]
            if typ == 3:
                self.tags[tag] = list(struct.unpack(order + "%dH" % count, raw))
            elif typ == 4:
                self.tags[tag] = list(struct.unpack(order + "%dI" % count, raw))
            else:
                self.tags[tag] = raw
        self.width, self.height = self.tags[256][0], self.tags[257][0]
        self.bits = self.tags[258][0]
        self.photometric = self.tags[262][0]
        self.samples_per_pixel = self.tags.get(277, [1])[0]
        description = self.tags.get(270)
        self.description = description.rstrip(b"\0").decode() if description is not None else None
        self.colormap = (np.array(self.tags[320]).reshape(3, -1) if 320 in self.tags else None)
        strip = data[self.tags[273][0]:self.tags[273][0] + self.tags[279][0]]
        spp, bits = self.samples_per_pixel, self.bits
        row_bytes = (self.width * spp * bits + 7) // 8
        rows = []
        for y in range(self.height):
            row = strip[y * row_bytes:(y + 1) * row_bytes]
            if bits == 8:
                values = list(row)
            elif bits == 16:
                values = list(struct.unpack(order + "%dH" % (len(row) // 2), row))
            else:
                number = int.from_bytes(row, "big")
                total = len(row) * 8
                values = [(number >> (total - bits * (i + 1))) & ((1 << bits) - 1)
                          for i in range(self.width * spp)]
            rows.append(values[:self.width * spp])
        self.samples = np.array(rows, dtype=np.int64).reshape(
            (self.height, self.width) if spp == 1 else (self.height, self.width, spp))
