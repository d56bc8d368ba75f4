"""img_print_page and img_contour_page in both builds: the header bytes, the sample data,
ghostscript's rendering of each page, and contour polylines against the boundary edges of the
refined samples."""

import os
import subprocess
import unittest

import numpy as np
import tifffile
from PIL import Image

from suite_test import SuiteCase, run


def render(ps_bytes, path, width=596, height=842):
    """Renders a page with ghostscript at 72 dpi (one device pixel per point)."""
    with open(path + ".ps", "wb") as f:
        f.write(ps_bytes + b"showpage\n")
    subprocess.run(["gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=png16m", "-r72",
                    "-dDEVICEWIDTHPOINTS=%d" % width, "-dDEVICEHEIGHTPOINTS=%d" % height,
                    "-dFIXEDMEDIA", "-sOutputFile=" + path, path + ".ps"], check=True)
    return np.array(Image.open(path).convert("RGB")).astype(int)


def hex_data(text):
    lines = text.split("\n")
    start = next(i for i, line in enumerate(lines) if line in ("image", "false 3 colorimage")) + 1
    end = lines.index("grestore end")
    return lines[start:end]


class PrintPage(SuiteCase):
    def test_header_data_and_rendering(self):
        grey = (np.arange(200 * 300) % 251).reshape(200, 300).astype(np.uint8)
        tifffile.imwrite(self.path("g.tif"), grey)
        text = self.assertOk(run("img_print_page", self.path("g.tif"), 72)).text
        header = ("%!\n%%BoundingBox: 148.000000 321.000000 448.000000 521.000000\n%\n1 dict begin gsave\n"
                  "[ 300.000000 0 0 -200.000000 148.000000 521.000000 ] concat\n/HS 300 string def\n"
                  "300 200 8 [ 300 0 0 200 0 0 ]\n{ currentfile HS readhexstring pop } bind\nimage\n")
        self.assertTrue(text.startswith(header))
        data = hex_data(text)
        self.assertEqual([len(line) for line in data], [72] * 1666 + [48])
        self.assertEqual(bytes.fromhex("".join(data)), grey.tobytes())
        self.assertTrue(text.endswith("grestore end\n"))
        page = render(text.encode(), self.path("g.png"))
        np.testing.assert_array_equal(page[321:521, 148:448, 0], grey)

        rotated = self.assertOk(run("img_print_page_rotated", self.path("g.tif"), 72)).text
        self.assertIn("%%BoundingBox: 198.000000 271.000000 398.000000 571.000000\n", rotated)
        self.assertIn("[ 0 300.000000 200.000000 0 198.000000 271.000000 ] concat\n", rotated)
        page = render(rotated.encode(), self.path("r.png"))
        np.testing.assert_array_equal(page[271:571, 198:398, 0], np.rot90(grey))

    def test_colour_palette_and_pages(self):
        rgb = np.random.default_rng(1).integers(0, 65536, size=(30, 40, 3)).astype(np.uint16)
        tifffile.imwrite(self.path("c.tif"), rgb, photometric="rgb")
        text = self.assertOk(run("img_print_page", self.path("c.tif"), 72, 36, "-", "-")).text
        self.assertIn("%%BoundingBox: 0.000000 0.000000 40.000000 60.000000\n", text)
        self.assertIn("/HS 120 string def\n", text)
        self.assertIn("false 3 colorimage\n", text)
        scaled = np.trunc(rgb * (255 / 65535) + 0.5).astype(np.uint8)
        data = hex_data(text)
        self.assertEqual(bytes.fromhex("".join(data)), scaled.tobytes())
        page = render(text.encode(), self.path("c.png"), 40, 60)
        np.testing.assert_array_equal(page[::2], scaled)  # pixels twice as tall as wide

        self.assertIn("%%BoundingBox: 100.000000 201.000000 140.000000 231.000000\n",
                      self.assertOk(run("img_print_page", self.path("c.tif"), 72, -240, 6)).text)
        palette = np.array([[0, 1], [2, 1]], np.uint8)
        colormap = np.zeros((3, 256), np.uint16)
        colormap[:, 1] = 0x8080
        colormap[:, 2] = 0xffff
        tifffile.imwrite(self.path("p.tif"), palette, photometric="palette", colormap=colormap)
        text = self.assertOk(run("img_print_page", self.path("p.tif"), 72)).text
        self.assertIn("/HS 2 string def\n", text)
        self.assertEqual(hex_data(text), ["0080ff80"])

    def test_wide_colour_rows_are_handed_over_in_pieces(self):
        wide = np.zeros((2, 22000, 3), np.uint8)
        wide[:, ::7, 0] = 255
        tifffile.imwrite(self.path("w.tif"), wide, photometric="rgb")
        text = self.assertOk(run("img_print_page", self.path("w.tif"), 7200, 72)).text
        self.assertIn("/HS 33000 string def\n", text)
        page = render(text.encode(), self.path("w.png"))
        self.assertGreater(page[419:422, 250:350, 0].max(), 0)

    def test_failures(self):
        tifffile.imwrite(self.path("g.tif"), np.zeros((2, 2), np.uint8))
        result = run("img_print_page", self.path("g.tif"))
        self.assertFails(result, "usage : img_print_page TIFF DPI|(xDPI yDPI) {width height}")
        for dpis in (("0",), ("72", "-1"), ("nan",)):
            self.assertFails(run("img_print_page", self.path("g.tif"), *dpis), "bad imaging DPI.")
        self.assertFails(run("img_print_page", self.path("missing.tif"), "0"),
                         self.path("missing.tif") + " : file not found.")
        with open("/dev/full", "wb") as full:
            status = subprocess.run([os.path.join(os.environ["SUITE_BIN"], "img_print_page"),
                                     self.path("g.tif"), "72"], stdout=full, stderr=subprocess.PIPE)
        self.assertEqual((status.returncode, status.stderr), (1, b"standard output : file not stored.\n"))


def parse_contours(text, x_digits, y_digits):
    """Polylines (lists of vertices) and the line widths set before them."""
    lines = text.split("\n")
    polylines, widths, i = [], [], 0
    while i < len(lines):
        line = lines[i]
        if line.endswith(" setlinewidth"):
            widths.append((len(polylines), line.split()[0]))
        elif line.endswith(" D"):
            n = int(line.split()[0])
            digits, i = "", i + 1
            while len(digits) < n * (x_digits + y_digits):
                digits += lines[i]
                i += 1
            step = x_digits + y_digits
            polylines.append([(int(digits[k:k + x_digits], 16), int(digits[k + x_digits:k + step], 16))
                              for k in range(0, len(digits), step)])
            continue
        i += 1
    return polylines, widths


def refined(image, m):
    h, w = image.shape

    def taps(size):
        p = (np.arange(size * m) + 0.5) / m
        c = np.trunc(p + 0.5).astype(int)
        lo = np.clip(c - 1, 0, size - 1)
        hi = np.clip(c, 0, size - 1)
        weight = np.where((c == 0) | (c >= size), 0.0, p - 0.5 - (c - 1))
        return lo, hi, weight

    x0, x1, fx = taps(w)
    y0, y1, fy = taps(h)
    f = image.astype(float)
    a, b, c, d = f[np.ix_(y0, x0)], f[np.ix_(y0, x1)], f[np.ix_(y1, x0)], f[np.ix_(y1, x1)]
    fy, fx = fy[:, None], fx[None, :]
    return a + fy * (c - a) + fx * ((b - a) + fy * (d - a - (b - a) - (c - a)))


def boundary_edges(inside):
    """Unit lattice edges between an inside and an outside sample (outside the grid counts as
    outside), as frozensets of two vertices."""
    n, m = inside.shape
    padded = np.zeros((n + 2, m + 2), bool)
    padded[1:-1, 1:-1] = inside
    edges = set()
    for y in range(n + 1):
        for x in range(m + 1):
            if x < m and padded[y, x + 1] != padded[y + 1, x + 1]:  # samples (x, y-1) and (x, y)
                edges.add(frozenset({(x, y), (x + 1, y)}))
            if y < n and padded[y + 1, x] != padded[y + 1, x + 1]:  # samples (x-1, y) and (x, y)
                edges.add(frozenset({(x, y), (x, y + 1)}))
    return edges


class ContourPage(SuiteCase):
    def contours(self, image, levels, m=1, program="img_contour_page"):
        tifffile.imwrite(self.path("i.tif"), image.astype(np.uint16))
        text = self.assertOk(run(program, self.path("i.tif"), 72, m, input=levels)).text
        rows, cols = image.shape[0] * m, image.shape[1] * m
        xd = 2 * next(k for k in range(1, 5) if cols < 256 ** k)
        yd = 2 * next(k for k in range(1, 5) if rows < 256 ** k)
        return text, parse_contours(text, xd, yd)

    def test_single_pixel_and_header(self):
        image = np.full((6, 7), 100)
        image[2, 3] = 10
        text, (polylines, _) = self.contours(image, "50\n")
        self.assertEqual(polylines, [[(4, 3), (3, 3), (3, 2), (4, 2), (4, 3)]])
        self.assertTrue(text.startswith(
            "%!\n%%BoundingBox: 294.500000 418.000000 301.500000 424.000000\n%\n4 dict begin gsave\n"
            "/X 1 string def\n/Y 1 string def\n/C { 0 currentfile X readhexstring pop { exch 256 mul add } forall\n"
            "     1.000000e+00 mul 294.500000 add\n     0 currentfile Y readhexstring pop { exch 256 mul add } forall\n"
            "     -1.000000e+00 mul 424.000000 add } bind def\n"))
        self.assertTrue(text.endswith("grestore end\n%\n%%%[ 294.500000 418.000000 7.000000 6.000000 ] rectstroke\n"))
        render(text.encode(), self.path("k.png"))

    def test_polylines_are_the_boundary_without_border_runs(self):
        rng = np.random.default_rng(6)
        image = (rng.random((9, 11)) * 200).astype(np.uint16)
        image[0:3, 0:4] = 5
        for m in (1, 3):
            values = refined(image, m)
            text, (polylines, widths) = self.contours(image, "40 30 5 0.25\n%d\n" % image.max(), m)
            self.assertEqual(widths, [(0, "0.25")])
            n, mm = values.shape
            border = lambda v: v[0] in (0, mm) or v[1] in (0, n)
            printed = set()
            for levels_poly in polylines:
                ends = levels_poly[0], levels_poly[-1]
                self.assertTrue(ends[0] == ends[1] or (border(ends[0]) and border(ends[1])))
                for a, b in zip(levels_poly, levels_poly[1:]):
                    step = (np.sign(b[0] - a[0]), np.sign(b[1] - a[1]))
                    self.assertIn(0, step)
                    p = a
                    while p != b:
                        q = (p[0] + step[0], p[1] + step[1])
                        printed.add((frozenset({p, q})))
                        p = q
            expected = set()
            for level in (40, 70, 100, 130, 160):
                if level < image.min() or level > image.max():
                    continue
                edges = boundary_edges(values <= level)
                expected |= {e for e in edges if not all(border(v) for v in e)}
            # Printed edges are boundary edges; what is left out are straight runs between two
            # border vertices.
            self.assertLessEqual(printed, expected | {e for e in printed if all(border(v) for v in e)})
            for edge in expected - printed:
                (x0, y0), (x1, y1) = sorted(edge)
                line = [(x, y0) for x in range(0, mm + 1)] if y0 == y1 else [(x0, y) for y in range(0, n + 1)]
                self.assertTrue(border(line[0]) and border(line[-1]))

    def test_rotated_build_and_failures(self):
        image = np.full((4, 5), 100)
        image[1, 1] = 0
        tifffile.imwrite(self.path("i.tif"), image.astype(np.uint16))
        text = self.assertOk(run("img_contour_page_rotated", self.path("i.tif"), 72, 36, 2, input="50\n")).text
        self.assertIn("add exch } bind def\n", text)
        render(text.encode(), self.path("r.png"))
        usage = "usage : img_contour_page TIFF DPI|(xDPI yDPI) multiple {width height}"
        self.assertUsage("img_contour_page", usage, self.path("i.tif"), 72)
        self.assertFails(run("img_contour_page", self.path("i.tif"), 0, 1), "too small imaging DPI.")
        self.assertFails(run("img_contour_page", self.path("i.tif"), 72, 0), "bad multiple for BLI.")
        self.assertFails(run("img_contour_page", self.path("i.tif"), 72, 1, input="50 0.5)showpage(\n"),
                         "bad line width.")


if __name__ == "__main__":
    unittest.main()
