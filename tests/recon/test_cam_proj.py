"""Projection, transmission and sinogram data from camera images: cam_proj_stack,
cam_transmission_stack, cam_proj_column_sum and cam_proj_rows on a small synthetic acquisition
the tests write, against a reference computed here with the same formulas, operation by
operation (Python floats are doubles and math.log is the C library's), so values match to
the bit; quantisation, names, descriptions and every argument form; the reader and program
messages; and the chain cam_proj_rows, recon_proj_folder against recon_from_cam."""

import math
import os
import struct
import unittest

import numpy as np

from suite_test import SuiteCase, cam_bytes, program, read_tiff_array, run, write_cam

STACK_PATTERNS = {
    "cam_proj_stack": "cam_proj_stack {d.tbl i.tbl t.tbl} {h1 v1 h2 v2} {base step} BPS XP/",
    "cam_transmission_stack": "cam_transmission_stack {d.tbl i.tbl t.tbl} {h1 v1 h2 v2} {base step} BPS XT/",
    "cam_proj_column_sum": "cam_proj_column_sum {d.tbl i.tbl t.tbl} {h1 v1 h2 v2} {base step} BPS column_sum.tif",
}
ROWS_USAGE = "usage : cam_proj_rows {d.tbl i.tbl t.tbl} {v1 v2}|{h1 v1 h2 v2} SG/"


class Acquisition:
    """Dark, flat and sample images of W x H pixels with their table values, written into a
    directory, and the reference values of every pixel."""

    def __init__(self, directory, width, height, dark_values, flat_values, sample_values, seed=5):
        rng = np.random.default_rng(seed)
        self.directory, self.width, self.height = directory, width, height
        cols = np.arange(width)
        self.tables = {}
        self.pixels = {}
        for kind, values in (("d", dark_values), ("i", flat_values), ("t", sample_values)):
            entries = []
            for k, value in enumerate(values):
                if kind == "d":
                    image = 90 + 3 * k + (cols % 5)[None, :] + rng.integers(0, 4, (height, width))
                elif kind == "i":
                    image = 3000 + 200 * k + 40 * cols[None, :] + rng.integers(0, 50, (height, width))
                else:
                    image = rng.integers(150, 2900, (height, width))
                image = np.broadcast_to(image, (height, width)).astype(int)
                if kind == "t" and k == 1:
                    image[0, 0], image[min(1, height - 1), min(2, width - 1)] = 0, 1  # no value
                if kind == "i":
                    image[min(2, height - 1), min(3, width - 1)] = 50  # flat below dark
                path = os.path.join(directory, "%s%02d.img" % (kind, k))
                write_cam(path, width, height, image.flatten().tolist(), b"c" * (k * 7))
                self.pixels[path] = image
                entries.append((path, value))
            self.tables[kind] = entries

    def table_text(self, kind):
        return "".join("%s %s\n" % (path, value) for path, value in self.tables[kind])

    def write_tables(self):
        names = []
        for kind in "dit":
            name = os.path.join(self.directory, kind + ".tbl")
            with open(name, "w") as f:
                f.write(self.table_text(kind))
            names.append(name)
        return names

    def stdin_tables(self):
        return self.table_text("d") + "\n" + self.table_text("i") + "end\n" + self.table_text("t")

    def prepared(self, kind):
        """A dark or flat table as the programs use it: a one-entry table doubled to the
        smallest and largest value of the run, a longer one sorted by value."""
        entries = [(float(v), self.pixels[p]) for p, v in self.tables[kind]]
        if len(entries) == 1:
            every = [float(v) for k in "dit" for _, v in self.tables[k]]
            return [(min(every), entries[0][1]), (max(every), entries[0][1])]
        return sorted(entries, key=lambda e: e[0])

    @staticmethod
    def bracket(table, z):
        j = 0
        for k in range(1, len(table) - 1):
            if table[k][0] <= z:
                j = k
        x = (z - table[j][0]) / (table[j + 1][0] - table[j][0])
        return table[j][1], table[j + 1][1], 1 - x, x

    def values(self, kind="projection"):
        """Per sample image, H x W lists of the projection (or transmission) values."""
        darks, flats = self.prepared("d"), self.prepared("i")
        out = []
        for path, value in self.tables["t"]:
            z = float(value)
            da, db, dwa, dwb = self.bracket(darks, z)
            fa, fb, fwa, fwb = self.bracket(flats, z)
            t = self.pixels[path]
            rows = []
            for y in range(self.height):
                row = []
                for x in range(self.width):
                    d = dwa * float(da[y, x]) + dwb * float(db[y, x])
                    i = fwa * float(fa[y, x]) + fwb * float(fb[y, x])
                    s = float(t[y, x])
                    if not (i > d and s > d):
                        row.append(0.0)
                    elif kind == "projection":
                        row.append(math.log((i - d) / (s - d)))
                    else:
                        row.append((s - d) / (i - d))
                rows.append(row)
            out.append(rows)
        return out


def value_range(values):
    """Minimum and maximum as the programs track them: the first value sets both, then a value
    below the minimum replaces it, else one above the maximum replaces that."""
    low = high = values[0]
    for v in values[1:]:
        if v < low:
            low = v
        elif v > high:
            high = v
    return low, high


def quantise(values, bits, base=None, step=None):
    low, high = value_range(values)
    maxval = 2 ** bits - 1
    if base is None:
        base, top, step = low, high, (high - low) / maxval
    else:
        top = maxval * step + base
    levels = []
    for v in values:
        if v <= base:
            levels.append(0)
        elif v >= top:
            levels.append(maxval)
        else:
            levels.append(math.floor((v - base) / step + 0.5))
    return levels, low, high


def check_bad_images(test, name, acq, tables, cases, *tail):
    """Runs the program on a table holding a bad image, for each case: the image's bytes, the
    message it must give, and whether it is the run's first image (first line of the dark
    table) or the last sample image. A table number that is not finite comes last."""
    bad, table = test.path("bad.img"), test.path("one.tbl")
    for data, message, first in cases:
        with test.subTest(message, size=len(data), first=first):
            with open(bad, "wb") as f:
                f.write(data)
            with open(table, "w") as f:
                f.write(bad + " 3\n" + acq.table_text("d") if first else acq.table_text("t") + bad + " 3\n")
            args = (table, tables[1], tables[2]) if first else (tables[0], tables[1], table)
            test.assertFails(run(name, *args, *tail), bad + " : " + message)
    for number in ("nan", "-inf"):
        with open(table, "w") as f:
            f.write(acq.table_text("t") + acq.tables["t"][0][0] + " " + number + "\n")
        word = "value" if name != "cam_proj_rows" else "angle"
        test.assertFails(run(name, tables[0], tables[1], table, *tail),
                         "%s : bad %s." % (acq.tables["t"][0][0], word))


def crop(rows, rect):
    h1, v1, h2, v2 = rect
    return [row[h1:h2 + 1] for row in rows[v1:v2 + 1]]


class StackPrograms(SuiteCase):
    W, H = 7, 4

    def setUp(self):
        super().setUp()
        # Dark values unsorted, samples below and above the dark range (extrapolated).
        self.acq = Acquisition(self.dir, self.W, self.H, ["20", "0", "10"], ["5", "15"],
                               ["-3", "0", "2.5", "10", "12", "15", "17", "19", "20", "24", "30"])

    def check_stack(self, name, out, result, rect, bits, scale):
        kind = "projection" if name == "cam_proj_stack" else "transmission"
        values = self.acq.values(kind)
        lines = []
        for k, rows in enumerate(values):
            flat = [v for row in crop(rows, rect) for v in row]
            levels, low, high = quantise(flat, bits, *(float(s) for s in scale or ()))
            number = "%02d" % k
            lines.append("%s\t%f\t%f\n" % (number, low, high))
            image, description = read_tiff_array(os.path.join(out, number + ".tif"))
            self.assertEqual(image.shape, (rect[3] - rect[1] + 1, rect[2] - rect[0] + 1))
            self.assertEqual(image.flatten().tolist(), levels, number)
            expected = "%f\t%f" % (low, high) + ("\n%s\t%s" % tuple(scale) if scale else "")
            self.assertEqual(description, expected)
        self.assertEqual(result.text, "".join(lines))
        self.assertEqual(sorted(os.listdir(out)), ["%02d.tif" % k for k in range(len(values))])

    def test_every_argument_form(self):
        tables = self.acq.write_tables()
        whole = (0, 0, self.W - 1, self.H - 1)
        rect = (2, 1, 5, 3)
        forms = [((), whole, None), (("0.5", "0.001"), whole, ("0.5", "0.001")),
                 (tuple(map(str, rect)), rect, None), (tuple(map(str, rect)) + ("-1", "0.01"), rect, ("-1", "0.01"))]
        for name in ("cam_proj_stack", "cam_transmission_stack"):
            for from_files in (True, False):
                for middle, area, scale in forms:
                    if name == "cam_transmission_stack" and scale:
                        scale = ("0", "0.0001")
                        middle = middle[:-2] + scale
                    with self.subTest(name=name, files=from_files, middle=middle):
                        out = self.path("out_%s_%d_%d" % (name, from_files, len(middle)))
                        os.mkdir(out)
                        args = (tables if from_files else []) + list(middle) + ["16", out]
                        result = self.assertOk(run(name, *args, input=None if from_files else self.acq.stdin_tables()))
                        self.check_stack(name, out, result, area, 16, scale)

    def test_eight_bits_one_pixel_wide_and_a_constant_image(self):
        tables = self.acq.write_tables()
        out = self.path("o")
        os.mkdir(out)
        result = self.assertOk(run("cam_proj_stack", *tables, "3", "0", "3", "3", "8", out))
        self.check_stack("cam_proj_stack", out, result, (3, 0, 3, 3), 8, None)
        # One pixel: minimum = maximum, written as 0.
        result = self.assertOk(run("cam_proj_stack", *tables, "4", "2", "4", "2", "8", out))
        image, _ = read_tiff_array(os.path.join(out, "05.tif"))
        self.assertEqual(image.tolist(), [[0]])

    def test_given_scale_examples(self):
        # D = 0, I = 10000, p = ln(10000 / T); base 0 and step 0.001: p = 0.5 gives 500 at
        # 16 bits and the top level at 8 bits; p <= 0 gives 0.
        samples = [round(10000 / math.exp(p)) for p in (0.5, 7.0, -0.2)] + [10000, 10001]
        write_cam(self.path("d.img"), 5, 1, [0] * 5)
        write_cam(self.path("i.img"), 5, 1, [10000] * 5)
        write_cam(self.path("t.img"), 5, 1, samples)
        tables = "%s 0\n\n%s 0\n\n%s 0\n" % (self.path("d.img"), self.path("i.img"), self.path("t.img"))
        values = [math.log(10000 / t) for t in samples]
        for bits, first in ((16, 500), (8, 255)):
            with self.subTest(bits=bits):
                out = self.path("o%d" % bits)
                os.mkdir(out)
                self.assertOk(run("cam_proj_stack", "0", "0.001", bits, out, input=tables))
                image, _ = read_tiff_array(os.path.join(out, "0.tif"))
                levels = image.flatten().tolist()
                self.assertEqual(levels, quantise(values, bits, 0.0, 0.001)[0])
                self.assertEqual(levels[0], first)
                self.assertEqual(levels[2:], [0, 0, 0])

    def test_names_follow_the_sample_count(self):
        for count, names in ((10, ["%d.tif" % k for k in range(10)]), (1, ["0.tif"])):
            with self.subTest(count=count):
                acq = Acquisition(self.dir, 2, 2, ["0"], ["0"], [str(k) for k in range(count)])
                out = self.path("names%d" % count)
                os.mkdir(out)
                self.assertOk(run("cam_transmission_stack", *acq.write_tables(), "8", out))
                self.assertEqual(sorted(os.listdir(out)), names)

    def test_column_sum(self):
        tables = self.acq.write_tables()
        values = self.acq.values()
        for rect, scale in (((0, 0, self.W - 1, self.H - 1), None), ((1, 1, 4, 2), ("0", "0.01"))):
            with self.subTest(rect=rect):
                out = self.path("sum.tif")
                middle = ([] if rect[2] == self.W - 1 else list(map(str, rect))) + list(scale or ())
                result = self.assertOk(run("cam_proj_column_sum", *tables, *middle, "16", out))
                h1, v1, h2, v2 = rect
                sums = []
                for r in range(v1, v2 + 1):
                    for k in range(len(values)):
                        total = 0.0
                        for c in range(h1, h2 + 1):
                            total += values[k][r][c]
                        sums.append(total)
                # The range follows sample order then rows; min and max do not depend on it.
                levels, low, high = quantise(sums, 16, *(float(s) for s in scale or ()))
                self.assertEqual(result.text, "%f\t%f\n" % (low, high))
                image, description = read_tiff_array(out)
                self.assertEqual(image.shape, (v2 - v1 + 1, len(values)))
                self.assertEqual(image.flatten().tolist(), levels)
                self.assertEqual(description, "%f\t%f" % (low, high) + ("\n%s\t%s" % scale if scale else ""))

    def test_argument_errors(self):
        tables = self.acq.write_tables()
        out = self.path("o")
        os.mkdir(out)
        for name, pattern in STACK_PATTERNS.items():
            for count in (1, 3, 10, 12):
                self.assertUsage(name, "usage : " + pattern, *(["x"] * count))
            target = out if name != "cam_proj_column_sum" else self.path("s.tif")
            cases = (((*tables, "0", "0", str(self.W), "1", "8", target), "bad image area."),
                     ((*tables, "3", "0", "2", "1", "8", target), "bad image area."),
                     ((*tables, "0", "2", "1", "1", "8", target), "bad image area."),
                     ((*tables, "-1", "0", "2", "1", "8", target), "bad image area."),
                     ((*tables, "0", "0", "1", str(self.H), "8", target), "bad image area."),
                     ((*tables, "0", target), "bad bit per sample (BPS)."),
                     ((*tables, "17", target), "bad bit per sample (BPS)."),
                     ((*tables, "1", "0", "8", target), "bad value step."),
                     ((*tables, "1", "-2", "8", target), "bad value step."),
                     ((*tables, "1", "inf", "8", target), "bad value step."))
            for args, message in cases:
                with self.subTest(name=name, args=args[3:]):
                    result = run(name, *args)
                    self.assertFails(result, message)
                    self.assertEqual(result.out, b"")
        self.assertFails(run("cam_proj_stack", *tables, "8", self.path("none")),
                         self.path("none", "00.tif") + " : file not stored.")

    def test_table_and_image_messages(self):
        tables = self.acq.write_tables()
        out = self.path("o")
        os.mkdir(out)
        absent = self.path("absent.tbl")
        empty = self.path("empty.tbl")
        with open(empty, "w") as f:
            f.write("no_angle_here\n" + self.acq.table_text("i"))
        self.assertFails(run("cam_proj_stack", tables[0], absent, tables[2], "8", out), absent + " : file not found.")
        self.assertFails(run("cam_proj_stack", tables[0], tables[1], empty, "8", out), empty + " : empty table.")
        self.assertFails(run("cam_proj_stack", "8", out, input=self.acq.table_text("d")), "- : empty table.")
        bad = self.path("bad.img")
        good = cam_bytes(self.W, self.H, [1000] * (self.W * self.H))
        cases = ((b"IX" + good[2:], "bad magic number.", False), (good[:3], "bad comment length.", False),
                 (good[:5], "bad image size.", True), (good[:7], "bad image size.", True),
                 (good[:5], "image size not match.", False),
                 (cam_bytes(self.W + 1, self.H, [0] * (self.W * self.H + self.H)), "image size not match.", False),
                 (cam_bytes(self.W, self.H - 1, [0] * (self.W * self.H - self.W)), "image size not match.", False),
                 (good[:13], "bad image type.", False),
                 (cam_bytes(self.W, self.H, [0] * (self.W * self.H), file_type=1), "bad image type.", False),
                 (good[:-1], "data read error.", False))
        check_bad_images(self, "cam_proj_stack", self.acq, tables, cases, "8", out)
        # A dark image whose pixels are short fails when the dark rectangles are loaded.
        with open(bad, "wb") as f:
            f.write(good[:-1])
        with open(self.path("dark.tbl"), "w") as f:
            f.write(self.acq.table_text("d") + bad + " 3\n")
        self.assertFails(run("cam_proj_stack", self.path("dark.tbl"), tables[1], tables[2], "8", out),
                         bad + " : data read error.")
        with open(self.path("gone.tbl"), "w") as f:
            f.write(self.path("gone.img") + " 1\n")
        self.assertFails(run("cam_proj_stack", tables[0], tables[1], self.path("gone.tbl"), "8", out),
                         self.path("gone.img") + " : file not found.")
        # A first image of size 0 is refused by the reader.
        write_cam(bad, 0, 3, [])
        with open(self.path("zero.tbl"), "w") as f:
            f.write(bad + " 1\n")
        self.assertFails(run("cam_proj_stack", self.path("zero.tbl"), tables[1], tables[2], "8", out),
                         bad + " : bad image size.")


def read_sinogram(path):
    with open(path, "rb") as f:
        data = f.read()
    header, _, body = data.partition(b"\n")
    width, count = map(int, header.split(b"\t"))
    assert header == b"%d\t%d" % (width, count)
    values = struct.unpack("<%dd" % (width * count), body)
    assert len(body) == 8 * width * count
    return width, count, [list(values[k * width:(k + 1) * width]) for k in range(count)]


class SinogramProgram(SuiteCase):
    W, H = 6, 11

    def setUp(self):
        super().setUp()
        self.acq = Acquisition(self.dir, self.W, self.H, ["0", "40", "10"], ["5"],
                               ["-5", "0", "10", "20", "30", "40", "50"])

    def check(self, out, rect):
        h1, v1, h2, v2 = rect
        values = self.acq.values()
        digits = len(str(self.H - 1))
        self.assertEqual(sorted(os.listdir(out)), ["%0*d" % (digits, v) for v in range(v1, v2 + 1)])
        for v in range(v1, v2 + 1):
            width, count, rows = read_sinogram(os.path.join(out, "%0*d" % (digits, v)))
            self.assertEqual((width, count), (h2 - h1 + 1, len(values)))
            self.assertEqual(rows, [values[k][v][h1:h2 + 1] for k in range(len(values))])

    def test_every_argument_form(self):
        tables = self.acq.write_tables()
        forms = (((), (0, 0, self.W - 1, self.H - 1)), (("9", "10"), (0, 9, self.W - 1, 10)),
                 (("2", "3", "4", "8"), (2, 3, 4, 8)), (("0", "0", "0", "0"), (0, 0, 0, 0)))
        for from_files in (True, False):
            for middle, rect in forms:
                with self.subTest(files=from_files, middle=middle):
                    out = self.path("sg_%d_%d" % (from_files, len(middle)) + "_".join(middle))
                    os.mkdir(out)
                    args = (tables if from_files else []) + list(middle) + [out]
                    result = self.assertOk(run("cam_proj_rows", *args,
                                               input=None if from_files else self.acq.stdin_tables()))
                    self.assertEqual((result.out, result.err), (b"", ""))
                    self.check(out, rect)

    def test_names_pad_to_the_image_height(self):
        for height, names in ((1000, ["100", "101", "102"]), (2048, ["0100", "0101", "0102"]), (1, ["0"])):
            with self.subTest(height=height):
                acq = Acquisition(self.dir, 2, height, ["0"], ["0"], ["0", "1"])
                out = self.path("h%d" % height)
                os.mkdir(out)
                rows = ("100", "102") if height > 1 else ("0", "0")
                self.assertOk(run("cam_proj_rows", *acq.write_tables(), *rows, out))
                self.assertEqual(sorted(os.listdir(out)), names)

    def test_errors(self):
        tables = self.acq.write_tables()
        out = self.path("sg")
        os.mkdir(out)
        for count in (0, 2, 7, 9, 10):
            self.assertUsage("cam_proj_rows", ROWS_USAGE, *(["x"] * count))
        for middle in (("3", "2"), ("0", str(self.H)), ("-1", "2"), ("0", "0", str(self.W), "1"),
                       ("-1", "0", "1", "1"), ("3", "0", "2", "1"), ("0", "2", "1", "1")):
            with self.subTest(middle):
                self.assertFails(run("cam_proj_rows", *tables, *middle, out), "bad image area.")
        self.assertEqual(os.listdir(out), [])
        missing = self.path("none")
        self.assertFails(run("cam_proj_rows", *tables, missing), os.path.join(missing, "00") + " : file not stored.")

        bad = self.path("bad.img")
        good = cam_bytes(self.W, self.H, [1000] * (self.W * self.H))
        cases = ((b"IX" + good[2:], "bad image header.", False), (good[:3], "bad image header.", False),
                 (good[:5], "bad image size.", True), (good[:7], "bad image size.", True),
                 (good[:7], "image size not match.", False),
                 (cam_bytes(self.W, self.H + 1, [0] * (self.W * self.H + self.W)), "image size not match.", False),
                 (good[:11], "bad image type.", False), (good[:13], "bad image type.", False),
                 (cam_bytes(self.W, self.H, [0] * (self.W * self.H), file_type=0), "bad image type.", False),
                 (good[:-1], "image data read error.", False), (good[:-1], "image data read error.", True))
        check_bad_images(self, "cam_proj_rows", self.acq, tables, cases, out)
        # A first image of width 0 passes the reader and fails the area check.
        write_cam(bad, 0, 3, [])
        with open(self.path("zero.tbl"), "w") as f:
            f.write(bad + " 1\n")
        self.assertFails(run("cam_proj_rows", self.path("zero.tbl"), self.path("zero.tbl"), self.path("zero.tbl"), out),
                         "bad image area.")
        with open(self.path("gone.tbl"), "w") as f:
            f.write(self.path("gone.img") + " 1\n")
        self.assertFails(run("cam_proj_rows", self.path("gone.tbl"), *tables[1:], out),
                         self.path("gone.img") + " : file not found.")
        self.assertFails(run("cam_proj_rows", tables[0], self.path("absent.tbl"), tables[2], out),
                         self.path("absent.tbl") + " : file not found.")
        self.assertFails(run("cam_proj_rows", out, input=""), "- : empty table.")


RECON_FROM_CAM = "recon_from_cam_float_st_preload"


@unittest.skipUnless(os.path.exists(program(RECON_FROM_CAM)),
                     RECON_FROM_CAM + " is not built yet: the chain test needs it")
class ChainToSlices(SuiteCase):
    """Sinograms from camera images reconstructed by recon_proj_folder give the slices that
    recon_from_cam makes from the same images (both in double precision on one thread)."""

    def test_same_slices(self):
        w, h, n = 33, 4, 24
        # A disc phantom seen from n angles over a half turn, with flat and dark varying.
        x = np.arange(w) - (w - 1) / 2
        samples = []
        acq_dir = self.dir
        for j in range(n):
            theta = j * math.pi / n
            centre = 4 * math.cos(theta)
            chord = 2 * np.sqrt(np.maximum(0, 9 ** 2 - (x - centre) ** 2))
            samples.append(np.round(80 + 3900 * np.exp(-0.02 * chord)).astype(int))
        for k, level in enumerate((80, 82)):
            write_cam(os.path.join(acq_dir, "d%d.img" % k), w, h, [level] * (w * h))
        write_cam(os.path.join(acq_dir, "i0.img"), w, h, [3980] * (w * h))
        for j, row in enumerate(samples):
            write_cam(os.path.join(acq_dir, "t%02d.img" % j), w, h, np.tile(row, h).tolist())
        tables = []
        for name, lines in (("d", ["d0.img 0", "d1.img 180"]), ("i", ["i0.img 90"]),
                            ("t", ["t%02d.img %s" % (j, j * 180 / n) for j in range(n)])):
            path = os.path.join(acq_dir, name + ".tbl")
            with open(path, "w") as f:
                f.write("".join(os.path.join(acq_dir, l) + "\n" for l in lines))
            tables.append(path)
        sg = self.path("sg")
        os.mkdir(sg)
        self.assertOk(run("cam_proj_rows", *tables, "1", "2", sg))
        folder = self.path("folder")
        os.mkdir(folder)
        direct = self.path("direct")
        os.mkdir(direct)
        centre = str(-(w - 1) / 2)
        self.assertOk(run("recon_proj_folder_float_st", sg, "1", centre, "0", "0", "16", folder))
        result = run(RECON_FROM_CAM, *tables, "1", "2", "1", centre, "0", "0", "16", direct)
        self.assertOk(result)
        self.assertEqual(sorted(os.listdir(folder)), sorted(os.listdir(direct)))
        for name in os.listdir(folder):
            a, da = read_tiff_array(os.path.join(folder, name))
            b, db = read_tiff_array(os.path.join(direct, name))
            self.assertEqual(a.tolist(), b.tolist(), name)
            self.assertEqual(da, db)


if __name__ == "__main__":
    unittest.main()
