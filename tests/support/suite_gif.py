"""A strict reader of the GIF files the suite writes, for the tests: the block structure, the
colour tables, and every LZW code with the width a standard decoder reads it with; plus
helpers that check a file with Pillow and giflib's tools."""

import io
import os
import re
import subprocess
import tempfile


class GifImage:
    def __init__(self):
        self.left = self.top = self.width = self.height = 0
        self.flags = 0
        self.table = None      # list of 256 (r, g, b) or None
        self.code_size = 0
        self.blocks = []       # lengths of the data sub-blocks
        self.codes = []        # (code, width) as read, from the first clear code to the end code
        self.indices = b""
        self.leftover_bits = 0  # bits after the end code (all zero)


class GifFile:
    def __init__(self):
        self.signature = b""
        self.width = self.height = 0
        self.flags = 0
        self.background = self.aspect = 0
        self.table = None
        self.images = []


def _table(data, at):
    return [tuple(data[at + 3 * i: at + 3 * i + 3]) for i in range(256)], at + 768


def lzw_decode(data):
    """Decodes GIF LZW data of code size 8. Returns (indices, [(code, width)], leftover bits).
    Raises AssertionError on anything a strict decoder refuses."""
    value = int.from_bytes(data, "little")
    total = 8 * len(data)
    pos = 0
    width = 9
    table = {i: bytes([i]) for i in range(256)}
    nxt = 258
    prev = None
    out = bytearray()
    codes = []
    while True:
        assert pos + width <= total, "data ends before the end code"
        code = (value >> pos) & ((1 << width) - 1)
        codes.append((code, width))
        pos += width
        if code == 256:
            width, nxt, prev = 9, 258, None
            table = {i: bytes([i]) for i in range(256)}
            continue
        if code == 257:
            break
        assert codes[0][0] == 256, "the data must begin with a clear code"
        if prev is None:
            assert code < 256, "first code after a clear must be a byte"
            entry = table[code]
        else:
            if code < nxt:
                entry = table[code]
                added = table[prev] + entry[:1]
            else:
                assert code == nxt, "code %d beyond the table (%d)" % (code, nxt)
                entry = table[prev] + table[prev][:1]
                added = entry
            if nxt < 4096:
                table[nxt] = added
                nxt += 1
                if nxt == 1 << width and width < 12:
                    width += 1
        out += entry
        prev = code
    leftover = total - pos
    assert value >> pos == 0, "bits after the end code must be zero"
    return bytes(out), codes, leftover


def parse_gif(data):
    """Parses a whole GIF87a/89a file strictly (no extension blocks expected)."""
    gif = GifFile()
    gif.signature = data[:6]
    assert gif.signature in (b"GIF87a", b"GIF89a"), gif.signature
    gif.width = int.from_bytes(data[6:8], "little")
    gif.height = int.from_bytes(data[8:10], "little")
    gif.flags, gif.background, gif.aspect = data[10], data[11], data[12]
    at = 13
    if gif.flags & 0x80:
        assert gif.flags & 7 == 7, "only 256-entry tables are written"
        gif.table, at = _table(data, at)
    while True:
        assert at < len(data), "no trailer"
        kind = data[at]
        if kind == 0x3B:
            assert at + 1 == len(data), "bytes after the trailer"
            return gif
        assert kind == 0x2C, "unexpected block 0x%02x at %d" % (kind, at)
        image = GifImage()
        image.left, image.top, image.width, image.height = (
            int.from_bytes(data[at + 1 + 2 * i: at + 3 + 2 * i], "little") for i in range(4))
        image.flags = data[at + 9]
        at += 10
        if image.flags & 0x80:
            assert image.flags & 7 == 7
            image.table, at = _table(data, at)
        image.code_size = data[at]
        at += 1
        stream = bytearray()
        while True:
            n = data[at]
            at += 1
            if n == 0:
                break
            image.blocks.append(n)
            stream += data[at: at + n]
            at += n
        image.indices, image.codes, image.leftover_bits = lzw_decode(bytes(stream))
        gif.images.append(image)


def read_gif(path):
    with open(path, "rb") as f:
        return parse_gif(f.read())


def pillow_frames(path):
    """Every frame as Pillow decodes it: a list of (indices, palette, rgb): the indices of a
    frame Pillow keeps in P mode (or in L mode, for an image without any table; else None),
    its palette (None unless P), and its RGB pixels."""
    from PIL import Image
    import numpy as np
    frames = []
    with Image.open(path) as im:
        for i in range(getattr(im, "n_frames", 1)):
            im.seek(i)
            im.load()
            indices = np.array(im) if im.mode in ("P", "L") else None
            palette = im.getpalette() if im.mode == "P" else None
            frames.append((indices, palette, np.array(im.convert("RGB"))))
    return frames


def giftext_summary(path):
    """giftext's screen and image lines, parsed: (screen (w, h), has global map,
    [(left, top, width, height, has local map)]); fails unless giftext read to the end."""
    out = subprocess.run(["giftext", path], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    text = out.stdout.decode()
    assert out.returncode == 0 and "GIF file terminated normally" in text, text + out.stderr.decode()
    screen = tuple(int(v) for v in re.search(r"Screen Size - Width = (\d+), Height = (\d+)", text).groups())
    has_global = "Has Global Color Map" in text
    images = []
    for block in text.split("Image #")[1:]:
        m = re.search(r"Left = (\d+), Top = (\d+), Width = (\d+), Height = (\d+)", block)
        images.append(tuple(int(v) for v in m.groups()) + ("Image Has Color Map" in block,))
    return screen, has_global, images


def gif2rgb_screen(path):
    """The screen as giflib's gif2rgb renders it, as a numpy array of shape (h, w, 3)."""
    import numpy as np
    with tempfile.TemporaryDirectory() as d:
        target = os.path.join(d, "screen.rgb")
        out = subprocess.run(["gif2rgb", "-1", "-o", target, path],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        assert out.returncode == 0, out.stderr.decode()
        with open(target, "rb") as f:
            raw = f.read()
    gif = read_gif(path)
    return np.frombuffer(raw, dtype=np.uint8).reshape(gif.height, gif.width, 3)


# GIF files built block by block, for fixtures that no encoder would write.

def lzw_codes(indices, code_size=8, leading_clear=True, clear_when_full=True):
    """Standard GIF LZW codes of the index sequence, ending with the end code. Without
    clear_when_full the encoder stops adding strings once 4096 codes exist (a deferred
    clear that never comes)."""
    clear, end = 1 << code_size, (1 << code_size) + 1
    table = {bytes([i]): i for i in range(clear)}
    nxt = clear + 2
    codes = [clear] if leading_clear else []
    current = b""
    for index in indices:
        extended = current + bytes([index])
        if extended in table:
            current = extended
            continue
        codes.append(table[current])
        if nxt < 4096:
            table[extended] = nxt
            nxt += 1
        elif clear_when_full:
            codes.append(clear)
            table = {bytes([i]): i for i in range(clear)}
            nxt = clear + 2
        current = bytes([index])
    if current:
        codes.append(table[current])
    codes.append(end)
    return codes


def code_widths(codes, code_size=8):
    """The width a standard decoder reads each code with (it grows when the decoder's table
    reaches 2^width entries)."""
    clear = 1 << code_size
    width, nxt, after_clear = code_size + 1, clear + 2, True
    widths = []
    for code in codes:
        widths.append(width)
        if code == clear:
            width, nxt, after_clear = code_size + 1, clear + 2, True
        elif code == clear + 1:
            continue
        elif after_clear:
            after_clear = False
        elif nxt < 4096:
            if nxt == (1 << width) - 1 and width < 12:
                width += 1
            nxt += 1
    return widths


def pack_lsb(codes, widths):
    """Codes packed least significant bit first, the last byte padded with zero bits."""
    value, count = 0, 0
    for code, width in zip(codes, widths):
        value |= code << count
        count += width
    return value.to_bytes((count + 7) // 8, "little")


def sub_blocks(data, size=255):
    """Data as sub-blocks of at most `size` bytes and the zero-size terminator."""
    out = bytearray()
    for at in range(0, len(data), size):
        piece = data[at:at + size]
        out += bytes([len(piece)]) + piece
    return bytes(out + b"\0")


def table_bytes(colours):
    return bytes(int(v) for c in colours for v in c)


def image_block(width, height, data, code_size=8, left=0, top=0, flags=0, table=None):
    """An image separator, descriptor, optional local table (flags gets its bit and size code
    from the table length), code size byte and the given data already in sub-blocks."""
    if table is not None:
        flags |= 0x80 | ((len(table) // 3).bit_length() - 2)
    return (b"," + b"".join(v.to_bytes(2, "little") for v in (left, top, width, height)) +
            bytes([flags]) + (table or b"") + bytes([code_size]) + data)


def gif_bytes(width, height, blocks, table=None, resolution=8, version=b"89a"):
    """A GIF file: header with colour resolution bits, optional global table, the blocks and
    the trailer."""
    flags = (resolution - 1) << 4
    if table is not None:
        flags |= 0x80 | ((len(table) // 3).bit_length() - 2)
    return (b"GIF" + version + width.to_bytes(2, "little") + height.to_bytes(2, "little") +
            bytes([flags, 0, 0]) + (table or b"") + b"".join(blocks) + b";")


def encoded_image(width, height, indices, code_size=8, **kwargs):
    """An image block whose data is the standard encoding of `indices`."""
    codes = lzw_codes(indices, code_size)
    data = sub_blocks(pack_lsb(codes, code_widths(codes, code_size)))
    return image_block(width, height, data, code_size, **kwargs)
