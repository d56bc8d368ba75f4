"""The grey TIFF reader against files libtiff writes, and its failure messages on broken files.
The reader is driven through tiff_probe (a test driver) and through cam_from_raster, which
must return exactly the stored samples."""

import itertools
import os
import resource
import struct
import time
import unittest

import numpy as np

from suite_test import (ASCII, LONG, SHORT, SuiteCase, grey_tiff, lzw_strip, lzw_widths,
                        pack_codes, read_cam, run, tiff_bytes, tool)


def packed_rows(samples, bits):
    """Rows of samples packed most significant bit first, each row padded to a byte."""
    rows = []
    for row in samples:
        if bits == 8:
            rows.append(row.astype(np.uint8).tobytes())
        elif bits == 16:
            rows.append(row.astype("<u2").tobytes())
        else:
            bitstring = "".join(format(int(v), "0%db" % bits) for v in row)
            bitstring += "0" * (-len(bitstring) % 8)
            rows.append(int(bitstring, 2).to_bytes(len(bitstring) // 8, "big"))
    return b"".join(rows)


def probe_read(path):
    result = run("tiff_probe", "read", path)
    lines = result.out.split(b"\n", 2)
    w, h, bits = (int(v) for v in lines[0].split())
    samples = np.frombuffer(lines[2], dtype="<u2").reshape(h, w)
    return result, bits, lines[1].decode(), samples


class LibtiffFiles(SuiteCase):
    """Every encoding tiffcp can write of 1- to 16-bit images decodes to the source samples."""

    def test_tiffcp_encodings(self):
        rng = np.random.default_rng(7)
        options = [["-c", "none"], ["-c", "lzw"], ["-c", "lzw:2"], ["-c", "packbits"],
                   ["-B"], ["-L"], ["-f", "lsb2msb", "-c", "lzw"], ["-f", "lsb2msb", "-c", "packbits"],
                   ["-r", "1"], ["-r", "7", "-c", "lzw"], ["-r", "100000"], ["-B", "-c", "lzw:2"]]
        decoded = 0
        for bits, width in itertools.product([1, 2, 4, 8, 12, 16], [1, 37]):
            height = 23
            samples = rng.integers(0, 1 << bits, size=(height, width))
            if bits == 8:  # long runs and repeats exercise the LZW table and PackBits runs
                samples[::3] = samples[0, 0]
            source = self.path("source_%d_%d.tif" % (bits, width))
            with open(source, "wb") as f:
                f.write(grey_tiff(width, height, bits, [packed_rows(samples, bits)]))
            for option in options:
                encoded = self.path("encoded.tif")
                if tool("tiffcp", *option, source, encoded).status != 0:
                    # libtiff's predictor takes 8, 16 and 32 bits only
                    self.assertIn("lzw:2", option, (bits, option))
                    continue
                result, read_bits, _, back = probe_read(encoded)
                self.assertOk(result)
                self.assertEqual(read_bits, bits)
                np.testing.assert_array_equal(back, samples, err_msg=str((bits, width, option)))
                if bits <= 8:  # the 8-bit reader decodes the same samples into bytes
                    result = run("tiff_probe", "read8", encoded)
                    self.assertOk(result)
                    back8 = np.frombuffer(result.out.split(b"\n", 2)[2], dtype=np.uint8)
                    np.testing.assert_array_equal(back8.reshape(height, width), samples,
                                                  err_msg=str((bits, width, option)))
                decoded += 1
        self.assertGreaterEqual(decoded, 12 * 12 - 2 * 8)

    def test_big_image_many_strips_with_lzw_table_resets(self):
        rng = np.random.default_rng(3)
        samples = rng.integers(0, 65536, size=(300, 513)).astype(np.uint16)
        samples[100:200] = np.arange(513, dtype=np.uint16) * 3
        source = self.path("big.tif")
        with open(source, "wb") as f:
            f.write(grey_tiff(513, 300, 16, [samples.astype("<u2").tobytes()]))
        for option in (["-c", "lzw"], ["-c", "lzw:2", "-B"], ["-c", "packbits", "-r", "3"]):
            encoded = self.path("big_encoded.tif")
            self.assertOk(tool("tiffcp", *option, source, encoded))
            _, _, _, back = probe_read(encoded)
            np.testing.assert_array_equal(back, samples)

    def test_cam_from_raster_returns_the_stored_samples(self):
        rng = np.random.default_rng(5)
        for bits in (1, 4, 8, 12, 16):
            samples = rng.integers(0, 1 << bits, size=(5, 9))
            source = self.path("s%d.tif" % bits)
            with open(source, "wb") as f:
                f.write(grey_tiff(9, 5, bits, [packed_rows(samples, bits)],
                                  extra=[(270, ASCII, 6, b"hello\0")]))
            lzw = self.path("l%d.tif" % bits)
            self.assertOk(tool("tiffcp", "-c", "lzw", source, lzw))
            self.assertOk(run("cam_from_raster", lzw, self.path("out.img")))
            w, h, comment, pixels = read_cam(self.path("out.img"))
            self.assertEqual((w, h, comment), (9, 5, b"hello"))
            self.assertEqual(pixels, samples.flatten().tolist())


def strip_codes(*codes):
    return lzw_strip(list(codes))


class Decoding(SuiteCase):
    """Strip decoding rules on hand-made strips: a table of (strip data, compression, width,
    expected samples or message, expected warning)."""

    def check(self, name, data, compression, width, expected, warning=None, bits=8, extra=()):
        path = self.path(name + ".tif")
        with open(path, "wb") as f:
            f.write(grey_tiff(width, 1, bits, [data], compression=compression, extra=extra))
        result = run("tiff_probe", "read", path)
        if isinstance(expected, str):
            self.assertFails(result, "%s : %s" % (path, expected))
            return
        self.assertEqual(result.status, 0, (name, result))
        samples = np.frombuffer(result.out.split(b"\n", 2)[2], dtype="<u2").tolist()
        self.assertEqual(samples, expected, name)
        self.assertEqual(result.err, "%s : %s (warning).\n" % (path, warning) if warning else "", name)

    def test_strips(self):
        lzw, packbits, none = 5, 32773, 1
        cases = [
            ("lzw_plain", strip_codes(256, 65, 66, 257), lzw, 2, [65, 66], None),
            ("lzw_no_leading_clear", strip_codes(65, 66, 257), lzw, 2, [65, 66], None),
            ("lzw_kwkwk", strip_codes(256, 65, 258, 257), lzw, 3, [65, 65, 65], None),
            ("lzw_bad_after_clear", strip_codes(256, 300, 257), lzw, 2, "LZW bad code after clear code.", None),
            ("lzw_early_end", strip_codes(256, 65, 257), lzw, 2, "LZW unexpected end of code.", None),
            ("lzw_bad_code", strip_codes(256, 65, 260, 257), lzw, 3, "LZW bad code.", None),
            ("lzw_too_few", strip_codes(256, 65), lzw, 4, "LZW too few codes.", None),
            ("lzw_too_many_data", strip_codes(256, 65, 258, 257), lzw, 2, [65, 65], "LZW too many data"),
            ("lzw_too_many_code", strip_codes(256, 65, 66, 257) + b"\0\0", lzw, 2, [65, 66], "LZW too many code"),
            ("lzw_missing_end", strip_codes(256, 65, 66), lzw, 2, [65, 66], "LZW missing end of code"),
            ("mpb_literal_and_run", bytes([0, 7, 255, 9, 128, 1, 3, 4]), packbits, 5, [7, 9, 9, 3, 4], None),
            ("mpb_too_few", bytes([2, 7]), packbits, 3, "MPB too few codes.", None),
            ("mpb_too_many_data", bytes([253, 5]), packbits, 2, [5, 5], "MPB too many data"),
            ("mpb_too_many_code", bytes([0, 5, 0, 6]), packbits, 1, [5], "MPB too many code"),
            ("raw_too_few", bytes([1, 2]), none, 3, "too few codes.", None),
            ("raw_too_many", bytes([1, 2, 3, 4]), none, 3, [1, 2, 3], "too many codes"),
        ]
        for name, data, compression, width, expected, warning in cases:
            with self.subTest(name):
                self.check(name, data, compression, width, expected, warning)

    def test_table_fills_then_needs_a_clear_code(self):
        # 3838 codes after the first fill the table (next code 4096): any code but a clear stops.
        codes = [256] + [65] * 3839
        self.check("full", strip_codes(*(codes + [66, 257])), 5, 3841, "LZW missing clear code.")
        # with a clear code decoding goes on with 9-bit codes
        data = strip_codes(*(codes + [256, 66, 257]))
        self.check("cleared", data, 5, 3840, [65] * 3839 + [66])

    def test_width_grows_at_511_1023_2047(self):
        # Every code after the first adds an entry; 2200 codes cross all three width changes.
        codes = [256] + [i % 256 for i in range(2200)] + [257]
        expected = [i % 256 for i in range(2200)]
        self.check("widths", strip_codes(*codes), 5, 2200, expected)

    def test_end_code_one_bit_narrower_is_accepted(self):
        codes = [256] + [i % 256 for i in range(300)]
        widths = lzw_widths(codes)
        self.assertEqual(widths[-1], 10)
        data = pack_codes(codes + [257], widths + [9])
        self.check("narrow_end", data, 5, 300, [i % 256 for i in range(300)])

    def test_fill_order_reverses_strip_bytes_only(self):
        reverse = lambda data: bytes(int(format(b, "08b")[::-1], 2) for b in data)
        data = reverse(strip_codes(256, 65, 66, 257))
        self.check("fill_lzw", data, 5, 2, [65, 66], extra=[(266, SHORT, 1, 2)])
        self.check("fill_mpb", reverse(bytes([1, 0x80, 0x01])), 32773, 2, [0x80, 1],
                   extra=[(266, SHORT, 1, 2)])

    def test_predictor_wraps_modulo_the_depth(self):
        self.check("pred4", bytes([0x9F, 0x30]), 1, 4, [9, 8, 11, 11], bits=4,
                   extra=[(317, SHORT, 1, 2)])
        self.check("pred16", struct.pack("<4H", 65535, 2, 65535, 0), 1, 4, [65535, 1, 0, 0],
                   bits=16, extra=[(317, SHORT, 1, 2)])

    def test_big_endian_16_bit(self):
        path = self.path("mm.tif")
        with open(path, "wb") as f:
            f.write(grey_tiff(2, 1, 16, [bytes([1, 2, 3, 4])], order=">"))
        _, _, _, samples = probe_read(path)
        self.assertEqual(samples.tolist(), [[0x0102, 0x0304]])


class Failures(SuiteCase):
    """Every message a broken file can provoke ends the run with status 1."""

    def fixture(self, name, data):
        path = self.path(name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def good(self, **kwargs):
        return grey_tiff(3, 2, 8, [bytes(6)], **kwargs)

    def test_header_and_directory_messages(self):
        good = self.good()
        cases = [
            ("one_byte", b"I", "unexpected end of file."),
            ("im", b"IM" + good[2:], "bad magic number."),
            ("43", b"II" + struct.pack("<H", 43) + good[4:], "bad magic number."),
            ("xx", b"XX" + good[2:], "bad magic number."),
            ("no_ifd", good[:4] + bytes(4) + good[8:], "no image file directory."),
            ("short_header", good[:6], "unexpected end of file."),
            ("ifd_past_end", good[:4] + struct.pack("<I", 4000) + good[8:], "unexpected end of file."),
        ]
        for name, data, message in cases:
            with self.subTest(name):
                path = self.fixture(name, data)
                self.assertFails(run("tiff_probe", "header", path), "%s : %s" % (path, message))
        self.assertFails(run("tiff_probe", "read", self.path("absent.tif")),
                         "%s : file not found." % self.path("absent.tif"))

    def test_tag_messages(self):
        strip = [bytes(6)]
        cases = [
            ("width_long_count_2", dict(replace={256: (LONG, 2, [3, 3])}), "missing image size."),
            ("width_zero", dict(replace={256: (SHORT, 1, 0)}), "missing image size."),
            ("no_height", dict(drop=(257,)), "missing image size."),
            ("too_large", dict(replace={256: (LONG, 1, 1 << 31)}), "too large image size."),
            ("bits_17", dict(replace={258: (SHORT, 1, 17)}), "bad bits per sample."),
            ("bits_0", dict(replace={258: (SHORT, 1, 0)}), "bad bits per sample."),
            ("compression", dict(replace={259: (SHORT, 1, 7)}), "unknown image compression method."),
            ("no_photometric", dict(drop=(262,)), "bad photometric interpretation."),
            ("rgb", dict(photometric=2), "bad photometric interpretation."),
            ("fill_order", dict(extra=[(266, SHORT, 1, 3)]), "unknown fill order."),
            ("samples", dict(replace={277: (SHORT, 1, 3)}), "bad samples per pixel."),
            ("rows_per_strip_0", dict(rows_per_strip=0), "bad rows per strip."),
            ("planar", dict(extra=[(284, SHORT, 1, 2)]), "bad planar configuration."),
            ("predictor", dict(extra=[(317, SHORT, 1, 3)]), "unknown differencing predictor."),
            ("no_offsets", dict(drop=(273,)), "missing strip offset."),
            ("no_counts", dict(drop=(279,)), "missing strip bytes count."),
            ("offsets_ascii", dict(replace={273: (ASCII, 1, 0)}), "missing strip offset."),
            ("offsets_count", dict(replace={273: (LONG, 2, [8, 8])}), "bad number of strip offset."),
            ("counts_count", dict(replace={279: (SHORT, 3, [6, 6, 6])}), "bad number of strip bytes count."),
        ]
        for name, kwargs, message in cases:
            with self.subTest(name):
                path = self.fixture(name, grey_tiff(3, 2, 8, strip, **kwargs))
                self.assertFails(run("tiff_probe", "read", path), "%s : %s" % (path, message))

    def test_header_probe_checks_only_what_it_reads(self):
        for name, kwargs in [("no_photometric", dict(drop=(262,))), ("rgb", dict(photometric=2)),
                             ("jpeg", dict(replace={259: (SHORT, 1, 7)})),
                             ("predictor_3", dict(compression=5, extra=[(317, SHORT, 1, 3)]))]:
            with self.subTest(name):
                path = self.fixture(name, grey_tiff(3, 2, 8, [bytes(6)], **kwargs))
                result = run("tiff_probe", "header", path)
                self.assertOk(result)
                self.assertEqual(result.text, "3 2 8\n-\n")
        # BitsPerSample of count 3 counts as absent: a probe reports 1 bit.
        path = self.fixture("bits3", grey_tiff(3, 2, 8, [bytes(6)], replace={258: (SHORT, 3, [8, 8, 8])}))
        self.assertEqual(run("tiff_probe", "header", path).text, "3 2 1\n-\n")
        # SamplesPerPixel as a LONG is not checked.
        path = self.fixture("spp_long", grey_tiff(3, 2, 8, [bytes(6)], replace={277: (LONG, 1, 3)}))
        self.assertOk(run("tiff_probe", "read", path))

    def test_strip_tables_in_the_value_field(self):
        # two SHORT offsets fit the value field, three lie at their offset
        for rows in (2, 3):
            strips = [bytes([r] * 3) for r in range(rows)]
            data, offsets = tiff_bytes([], strips)
            entries = [(256, SHORT, 1, 3), (257, SHORT, 1, rows), (258, SHORT, 1, 8),
                       (262, SHORT, 1, 1), (273, SHORT, rows, offsets), (278, SHORT, 1, 1),
                       (279, SHORT, rows, [3] * rows)]
            path = self.fixture("short_table_%d" % rows, tiff_bytes(entries, strips)[0])
            _, _, _, samples = probe_read(path)
            self.assertEqual(samples.tolist(), [[r] * 3 for r in range(rows)])

    def test_description_in_field_and_at_offset(self):
        for text in (b"abc\0", b"a\0", b"a longer text\0"):
            path = self.fixture("d.tif", self.good(extra=[(270, ASCII, len(text), text)]))
            self.assertEqual(run("tiff_probe", "header", path).text.split("\n")[1],
                             text.rstrip(b"\0").decode())
        # a count far beyond the file is refused before anything is allocated for it
        data = self.good(extra=[(270, ASCII, 0xFFFFFFFF, b"abcdefgh")])
        path = self.fixture("huge_description.tif", data)
        self.assertFails(run("tiff_probe", "header", path), path + " : missing image description.")

    def test_truncated_strip(self):
        data = self.good()
        path = self.fixture("cut.tif", data)
        offset = data.index(bytes(6))
        entries = [(256, SHORT, 1, 3), (257, SHORT, 1, 2), (258, SHORT, 1, 8), (262, SHORT, 1, 1),
                   (273, LONG, 1, 200000), (279, LONG, 1, 6)]
        path = self.fixture("past_end.tif", tiff_bytes(entries)[0])
        self.assertFails(run("tiff_probe", "read", path), path + " : unexpected end of file.")

    def test_tiny_file_claiming_a_huge_image(self):
        """A 200-byte file claiming 2^31 pixels fails at once, without a huge allocation."""
        limit = None if os.environ.get("SUITE_SANITIZED") else 512 << 20

        def limited():
            if limit:
                resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

        import subprocess
        from suite_test import program
        cases = [
            ("raw", grey_tiff(65535, 32769, 8, [bytes(100)]), "too few codes."),
            ("lzw", grey_tiff(65535, 32769, 16, [bytes(100)], compression=5), "LZW too few codes."),
            ("packbits", grey_tiff(1 << 30, 2, 8, [bytes(100)], compression=32773,
                                   replace={256: (LONG, 1, 1 << 30)}), "MPB too few codes."),
            ("strips", grey_tiff(1, 0x7FFFFFFF, 8, [bytes(1)], rows_per_strip=1,
                                 replace={257: (LONG, 1, 0x7FFFFFFF),
                                          273: (LONG, 0x7FFFFFFF, 8),
                                          279: (LONG, 0x7FFFFFFF, 8)}), "unexpected end of file."),
        ]
        for name, data, message in cases:
            with self.subTest(name):
                path = self.fixture(name, data)
                start = time.monotonic()
                done = subprocess.run([program("tiff_probe"), "read", path], capture_output=True,
                                      preexec_fn=limited, timeout=30)
                self.assertLess(time.monotonic() - start, 1.0)
                self.assertEqual(done.returncode, 1)
                self.assertEqual(done.stderr.decode(), "%s : %s\n" % (path, message))


if __name__ == "__main__":
    unittest.main()
