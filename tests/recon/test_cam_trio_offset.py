"""cam_trio_pim (projection image of one dark, flat and sample image) and cam_half_turn_offset
(axis offset per row from two opposite projections), against references written here with
Python's libm-backed math.log and the same summation order, so values match to the bit."""

import math
import os
import random
import unittest

import numpy as np

from suite_test import SuiteCase, cam_bytes, read_tiff_array, run, write_cam

TRIO_USAGE = "usage : cam_trio_pim d.img i.img t.img {p0 dp} BPS p.tif"
OFFSET_USAGE = "usage : cam_half_turn_offset D000 I000 E000 D180 I180 E180 {y1 y2} {TIFF}"


def trio_values(d, i, t):
    """Projection values (None without a value) of pixel lists."""
    return [math.log((b - a) / (c - a)) if a < b and a < c else None for a, b, c in zip(d, i, t)]


def trio_levels(values, bits, base=None, step=None):
    have = [v for v in values if v is not None]
    low, high = min(have), max(have)
    maxval = 2 ** bits - 1
    if base is None:
        base, step, top = low, (high - low) / maxval, high
    else:
        top = maxval * step + base
    out = []
    for v in values:
        if v is None or v < base:
            out.append(0)
        elif v <= top:
            out.append(math.floor((v - base) / step + 0.5))
        else:
            out.append(maxval)
    return out, low, high


class TrioPim(SuiteCase):
    W, H = 9, 5

    def fixture(self, seed=1):
        rng = random.Random(seed)
        n = self.W * self.H
        d = [rng.randint(90, 110) for _ in range(n)]
        i = [rng.randint(3000, 4000) for _ in range(n)]
        t = [rng.randint(150, 2900) for _ in range(n)]
        # Pixels without a value: T at or below D, I at or below D, both.
        t[3], i[7], t[11], i[11], t[12] = d[3], d[7] - 1, 0, 0, d[12] - 5
        for name, pixels in (("d", d), ("i", i), ("t", t)):
            write_cam(self.path(name + ".img"), self.W, self.H, pixels, b"comment " + name.encode())
        return d, i, t

    def images(self):
        return [self.path(n + ".img") for n in "dit"]

    def test_values_and_both_scales(self):
        d, i, t = self.fixture()
        values = trio_values(d, i, t)
        for bits, scale in ((8, None), (16, None), (8, ("0", "0.01")), (16, ("1.5", "1e-5"))):
            with self.subTest(bits=bits, scale=scale):
                out = self.path("p.tif")
                args = list(scale or ()) + [bits, out]
                result = self.assertOk(run("cam_trio_pim", *self.images(), *args))
                if scale:
                    levels, low, high = trio_levels(values, bits, float(scale[0]), float(scale[1]))
                else:
                    levels, low, high = trio_levels(values, bits)
                self.assertEqual(result.text, "%f\t%f\n" % (low, high))
                image, description = read_tiff_array(out)
                self.assertEqual(image.shape, (self.H, self.W))
                self.assertEqual(image.flatten().tolist(), levels)
                expected = "%f\t%f" % (low, high)
                if scale:
                    expected += "\n%s\t%s" % scale
                self.assertEqual(description, expected)
                if not scale:
                    self.assertEqual((image.max(), sorted(set(image.flatten()))[0]), (2 ** bits - 1, 0))

    def test_given_scale_clamps(self):
        # One row, D = 0 and I = 10000: p close to 1.004, 2.6, a negative value, no value.
        t = [round(10000 / math.exp(p)) for p in (1.004, 2.6, -0.3)] + [0]
        write_cam(self.path("d.img"), 4, 1, [0, 0, 0, 0])
        write_cam(self.path("i.img"), 4, 1, [10000] * 4)
        write_cam(self.path("t.img"), 4, 1, t)
        self.assertOk(run("cam_trio_pim", *self.images(), "0", "0.01", "8", self.path("p.tif")))
        image, _ = read_tiff_array(self.path("p.tif"))
        self.assertEqual(image.flatten().tolist(), [100, 255, 0, 0])

    def test_failures(self):
        self.fixture()
        d, i, t = self.images()
        out = self.path("p.tif")
        for args in ((d, i, t, "8"), (d, i, t, "0", "8", out), (d, i, t, "0", "1", "8", out, "x")):
            self.assertUsage("cam_trio_pim", TRIO_USAGE, *args)
        # Checks after the pixels: the range line is printed first.
        for args, message in (((d, i, t, "0", out), "bad bits per sample (BPS)."),
                              ((d, i, t, "17", out), "bad bits per sample (BPS)."),
                              ((d, i, t, "0", "0", "8", out), "bad value step."),
                              ((d, i, t, "0", "-1", "8", out), "bad value step."),
                              ((d, i, t, "0", "nan", "8", out), "bad value step.")):
            with self.subTest(args[3:]):
                result = run("cam_trio_pim", *args)
                self.assertFails(result, message)
                self.assertRegex(result.text, r"^-?\d+\.\d{6}\t\d+\.\d{6}\n$")
                self.assertFalse(os.path.exists(out))
        # Header checks, style A, and the size rule.
        bad = self.path("bad.img")
        for data, message in ((b"IX", "bad magic number."), (b"IM\x01", "bad comment length."),
                              (cam_bytes(0, 5, [], stored_width=0), "bad image size."),
                              (cam_bytes(9, 5, [0] * 45, file_type=1), "bad image type.")):
            with open(bad, "wb") as f:
                f.write(data)
            self.assertFails(run("cam_trio_pim", bad, i, t, "8", out), bad + " : " + message)
        write_cam(bad, 9, 4, [0] * 36)
        self.assertFails(run("cam_trio_pim", d, i, bad, "8", out), bad + " : image size not match.")
        self.assertFails(run("cam_trio_pim", d, self.path("none.img"), t, "8", out),
                         self.path("none.img") + " : file not found.")
        self.assertFails(run("cam_trio_pim", d, i, t, "8", self.path("no", "p.tif")),
                         self.path("no", "p.tif") + " : file not stored.")

    def test_short_image_is_named_in_pixel_order(self):
        # Each pixel is read from D, I, T in turn: the image missing the earliest pixel is named;
        # with two images missing the same pixel, the one read first.
        full = 9 * 5 * 2 + 64
        cases = ((("d", full - 2), ("t", full - 4)), "t"), ((("d", full - 4), ("i", full - 4)), "d"), \
                ((("i", full - 1),), "i")
        for cuts, short in cases:
            with self.subTest(cuts):
                self.fixture()
                for name, size in cuts:
                    os.truncate(self.path(name + ".img"), size)
                self.assertFails(run("cam_trio_pim", *self.images(), "8", self.path("p.tif")),
                                 self.path(short + ".img") + " : unexpected end of file.")
        # A header claiming a huge image over a few bytes of data fails without the memory.
        write_cam(self.path("d.img"), 65535, 65535, [1, 2, 3])
        write_cam(self.path("i.img"), 65535, 65535, [5, 5, 5])
        write_cam(self.path("t.img"), 65535, 65535, [4, 4, 4])
        self.assertFails(run("cam_trio_pim", *self.images(), "8", self.path("p.tif")),
                         self.path("d.img") + " : unexpected end of file.")

    def test_no_meaningful_data(self):
        # No pixel with a value; one pixel only; all values equal.
        cases = (([5, 5], [9, 9], [5, 4]), ([5, 5], [9, 9], [7, 5]), ([5, 5], [9, 9], [7, 7]))
        for d, i, t in cases:
            with self.subTest(t):
                for name, pixels in (("d", d), ("i", i), ("t", t)):
                    write_cam(self.path(name + ".img"), 2, 1, pixels)
                result = run("cam_trio_pim", *self.images(), "8", self.path("p.tif"))
                self.assertFails(result, "no meaningful intensity data.")
                self.assertEqual(result.out, b"")


def offset_reference(p0_rows, p180_rows, y1=None, y2=None):
    """Every line cam_half_turn_offset prints and the map, computed as it computes them."""
    h, w = len(p0_rows), len(p0_rows[0])
    half = w // 2
    lines = ["%d\t%d" % (w, h)]
    fit = [0.0] * 6
    lo, hi = (0, h - 1) if y1 is None else (y1, y2)
    cells = []
    for r in range(h):
        p0, m = p0_rows[r], p180_rows[r][::-1]
        order = [0] + [s for k in range(1, half + 1) for s in (k, -k)]
        errors = {}
        best = None
        for s in order:
            a, b = (p0, m[s:]) if s >= 0 else (p0[-s:], m)
            n = w - abs(s)
            total = 0.0
            for x in range(n):
                diff = a[x] - b[x]
                total += diff * diff
            mean = total / n
            errors[s] = math.sqrt(mean) if mean > 0 else 0.0
            if best is None or errors[s] < errors[best]:
                best = s
        a, b = (p0, m[best:]) if best >= 0 else (p0[-best:], m)
        weight = 0.0
        for x in range(w - abs(best)):
            weight += a[x] * b[x]
        offset = (best + 1 - w) / 2
        lines.append("%d\t%g\t%f\t%f" % (r, offset, errors[best], weight))
        if lo <= r <= hi:
            for k, v in enumerate((weight, weight * r, weight * r * r, weight * offset,
                                   weight * r * offset, weight * offset * offset)):
                fit[k] += v
        cells.append([errors[s] for s in range(-half, half + 1)])
    sw, sx, sxx, sy, sxy, syy = fit
    det = sw * sxx - sx * sx
    slope = (sw * sxy - sx * sy) / det
    intercept = (sxx * sy - sx * sxy) / det
    variance = (syy - slope * sxy - intercept * sy) / sw
    last = "%f\t%f\t%f" % (slope, intercept, math.sqrt(variance) if variance > 0 else 0.0)
    if y1 is not None:
        last += "\t%d\t%d" % (y1, y2)
    return "\n".join(lines + [last]) + "\n", cells


def projection(d, i, t):
    return [math.log((b - a) / (c - a)) if b - a > 0 and c - a > 0 else 0.0 for a, b, c in zip(d, i, t)]


class HalfTurnOffset(SuiteCase):
    def write_pair(self, t0_rows, t180_rows, dark=100, flat=20000, width=None):
        """Six images: constant dark and flat, the two sample images from rows of T values."""
        h, w = len(t0_rows), len(t0_rows[0])
        names = []
        for angle, rows in (("000", t0_rows), ("180", t180_rows)):
            for kind, pixels in (("d", [dark] * (w * h)), ("i", [flat] * (w * h)),
                                 ("e", [v for row in rows for v in row])):
                name = self.path(kind + angle + ".img")
                write_cam(name, w, h, pixels)
                names.append(name)
        p0 = [projection([dark] * w, [flat] * w, row) for row in t0_rows]
        p180 = [projection([dark] * w, [flat] * w, row) for row in t180_rows]
        return names, p0, p180

    def mirrored_fixture(self, w, h, shift_of_row, seed=3):
        """Rows whose 180-degree row, mirrored, equals the 0-degree row shifted by s(r)."""
        rng = random.Random(seed)
        t0, t180 = [], []
        for r in range(h):
            s = shift_of_row(r)
            row = [rng.randint(300, 19000) for _ in range(w)]
            mirrored = [rng.randint(300, 19000) for _ in range(w)]  # m(x + s) = p0(x) where both exist
            for x in range(w):
                if 0 <= x + s < w:
                    mirrored[x + s] = row[x]
            t0.append(row)
            t180.append(mirrored[::-1])
        return t0, t180

    def test_known_axis_per_row_with_fit_and_map(self):
        w, h = 21, 7
        shifts = [r - 3 for r in range(h)]  # offsets (s + 1 - w)/2: a line of slope 1/2
        t0, t180 = self.mirrored_fixture(w, h, lambda r: shifts[r])
        names, p0, p180 = self.write_pair(t0, t180)
        expected, cells = offset_reference(p0, p180)
        result = self.assertOk(run("cam_half_turn_offset", *names, self.path("map.tif")))
        self.assertEqual(result.text, expected)
        rows = result.text.splitlines()[1:-1]
        self.assertEqual([float(line.split("\t")[1]) for line in rows], [(s + 1 - w) / 2 for s in shifts])
        self.assertEqual([line.split("\t")[2] for line in rows], ["0.000000"] * h)
        slope, intercept, residual = map(float, result.text.splitlines()[-1].split("\t"))
        self.assertAlmostEqual(slope, 0.5, places=6)
        self.assertAlmostEqual(intercept, (-3 + 1 - w) / 2, places=6)
        self.assertEqual(residual, 0.0)

        image, description = read_tiff_array(self.path("map.tif"))
        flat = [v for row in cells for v in row]
        low, high = min(flat), max(flat)
        step = (high - low) / 65535
        self.assertEqual(image.shape, (h, w // 2 * 2 + 1))
        self.assertEqual(image.dtype, np.uint16)
        self.assertEqual(image.flatten().tolist(), [math.floor((v - low) / step + 0.5) for v in flat])
        self.assertEqual(description, "%d\t%f\t%f\n" % (w, low, high))

        # The fit over a row range; the map is optional.
        expected, _ = offset_reference(p0, p180, 2, 5)
        self.assertEqual(self.assertOk(run("cam_half_turn_offset", *names, "2", "5")).text, expected)
        self.assertOk(run("cam_half_turn_offset", *names, "2", "5", self.path("map2.tif")))
        self.assertEqual(read_tiff_array(self.path("map2.tif"))[0].tolist(), image.tolist())

    def test_centre_ties_and_empty_rows(self):
        # Odd width, exact mirror about the centre: e(0) = 0 and b = -(W - 1)/2. A row of one
        # value everywhere ties every shift: s = 0 wins. A row where no T is above D: all p are
        # 0, weight 0, and it does not move the fit.
        w = 9
        row = [500, 900, 1400, 2000, 3000, 4100, 5000, 7000, 9000]
        t0 = [row, [4000] * w, [50] * w, row]
        t180 = [row[::-1], [4000] * w, [50] * w, row[::-1]]
        names, p0, p180 = self.write_pair(t0, t180)
        result = self.assertOk(run("cam_half_turn_offset", *names))
        lines = result.text.splitlines()
        self.assertEqual(lines[1].split("\t")[:3], ["0", "-4", "0.000000"])
        self.assertEqual(lines[2].split("\t")[:3], ["1", "-4", "0.000000"])
        self.assertEqual(lines[3], "2\t-4\t0.000000\t0.000000")
        self.assertEqual(result.text, offset_reference(p0, p180)[0])

    def test_tie_between_shifts_goes_to_the_earlier_candidate(self):
        # p0 = (a, b, a) and the mirrored p180 = (b, a, b): e(+1) = e(-1) = 0 < e(0); the
        # candidate +1 comes first, giving (1 + 1 - 3)/2.
        names, p0, p180 = self.write_pair([[1000, 5000, 1000]], [[5000, 1000, 5000]])
        result = self.assertOk(run("cam_half_turn_offset", *names))
        self.assertEqual(result.text.splitlines()[1].split("\t")[:3], ["0", "-0.5", "0.000000"])

    def test_widths_one_and_even(self):
        for w in (1, 8):
            with self.subTest(w=w):
                t0, t180 = self.mirrored_fixture(w, 3, lambda r: min(r, w - 1), seed=w)
                names, p0, p180 = self.write_pair(t0, t180)
                result = self.assertOk(run("cam_half_turn_offset", *names, self.path("m.tif")))
                self.assertEqual(result.text, offset_reference(p0, p180)[0])
                image, _ = read_tiff_array(self.path("m.tif"))
                self.assertEqual(image.shape, (3, w // 2 * 2 + 1))
                if w == 1:  # all map values equal: written as 0
                    self.assertEqual(image.tolist(), [[0], [0], [0]])

    def test_degenerate_fit_is_defined(self):
        # One row carries all the weight: the line is its offset; no weight at all: zeros.
        w = 9
        row = [500, 900, 1400, 2000, 3000, 4100, 5000, 7000, 9000]
        names, _, _ = self.write_pair([row, [20000] * w], [row[::-1], [20000] * w])
        self.assertEqual(run("cam_half_turn_offset", *names).text.splitlines()[-1],
                         "0.000000\t-4.000000\t0.000000")
        names, _, _ = self.write_pair([[20000] * w] * 2, [[20000] * w] * 2)
        self.assertEqual(run("cam_half_turn_offset", *names).text.splitlines()[-1],
                         "0.000000\t0.000000\t0.000000")

    def test_failures(self):
        w = 5
        names, _, _ = self.write_pair([[1000] * w] * 4, [[1000] * w] * 4)
        self.assertUsage("cam_half_turn_offset", OFFSET_USAGE, *names[:5])
        self.assertUsage("cam_half_turn_offset", OFFSET_USAGE, *names, "1", "2", "m.tif", "x")
        for y1, y2 in (("2", "2"), ("3", "1"), ("-1", "2"), ("0", "4")):
            with self.subTest(range=(y1, y2)):
                result = run("cam_half_turn_offset", *names, y1, y2)
                self.assertFails(result, "bad slice range.")
                self.assertEqual(result.out, b"")
        # Style B header messages, for the first and for a later image.
        bad = self.path("bad.img")
        for data, message, at in ((b"IM", "bad comment length.", 0), (b"XM", "bad magic number.", 3),
                                  (cam_bytes(5, 4, [0] * 20, file_type=3), "bad image type.", 5),
                                  (cam_bytes(5, 3, [0] * 15), "image size not match.", 4),
                                  (cam_bytes(5, 0, [], stored_height=0), "bad image size.", 0)):
            with self.subTest(message):
                with open(bad, "wb") as f:
                    f.write(data)
                args = list(names)
                args[at] = bad
                self.assertFails(run("cam_half_turn_offset", *args), bad + " : " + message)
        args = list(names)
        args[2] = self.path("none.img")
        self.assertFails(run("cam_half_turn_offset", *args), args[2] + " : file not open.")
        # A short image: the rows before it stay printed.
        os.truncate(names[4], 64 + 2 * w * 2 + 3)
        result = run("cam_half_turn_offset", *names, self.path("m.tif"))
        self.assertFails(result, names[4] + " : unexpected end of file.")
        self.assertEqual(len(result.text.splitlines()), 3)
        self.assertFalse(os.path.exists(self.path("m.tif")))
        names, _, _ = self.write_pair([[1000] * w] * 4, [[1000] * w] * 4)
        out = self.path("no", "m.tif")
        self.assertFails(run("cam_half_turn_offset", *names, out), out + " : file not stored.")


if __name__ == "__main__":
    unittest.main()
