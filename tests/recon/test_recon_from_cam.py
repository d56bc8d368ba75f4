"""Reconstruction from camera images: every build of recon_from_cam on a synthetic acquisition
(dark and flat images varying by column, sample images from a phantom's projections over a half
turn) against scikit-image's iradon, the agreement between the builds, the image tables (from
files and from standard input, one-image tables, unsorted tables, extrapolation, bad lines),
slice names, descriptions, scales, the keep-open builds beyond the open-file limit, and the
messages."""

import os
import resource
import unittest

import numpy as np
from skimage.data import shepp_logan_phantom
from skimage.transform import iradon, radon, resize

from suite_test import SuiteCase, cam_bytes, read_tiff_array, run, tool, write_cam

BUILDS = {  # build: (engine, row handling)
    "recon_from_cam": ("fixed_mt", "preload"),
    "recon_from_cam_fixed_st_preload": ("fixed_st", "preload"),
    "recon_from_cam_fixed_st_reopen": ("fixed_st", "reopen"),
    "recon_from_cam_fixed_mt_reopen": ("fixed_mt", "reopen"),
    "recon_from_cam_oversample_st_preload": ("oversample_st", "preload"),
    "recon_from_cam_float_st_preload": ("float_st", "preload"),
    "recon_from_cam_oversample_st_keepopen": ("oversample_st", "keepopen"),
    "recon_from_cam_float_st_keepopen": ("float_st", "keepopen"),
    "recon_from_cam_oversample_mt_reopen": ("oversample_mt", "reopen"),
    "recon_from_cam_float_st_reopen": ("float_st", "reopen"),
    "recon_from_cam_float_mt_reopen": ("float_mt", "reopen"),
}
USAGE = ("usage : recon_from_cam {d.tbl i.tbl t.tbl} slice1 slice2\n"
         "              dr r0/dr_base r0/dr_step t0 {f0 df} BPS TG/")

W, H, N = 65, 3, 90
CENTRE = (W - 1) / 2
X = np.arange(W)


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def directory_files(directory):
    """Every file of a directory by name, with its bytes."""
    return {name: read_bytes(os.path.join(directory, name)) for name in os.listdir(directory)}


def write_table(path, entries):
    with open(path, "w") as f:
        f.writelines("%s %s\n" % (p, a) for p, a in entries)


class Acquisition:
    """Camera images and tables in a directory: one dark image (doubled by the program), two
    flat images at 180 and 0 degrees (listed in that order), and N sample images whose rows
    carry the given projections (H x N x W line integrals) at angles j * 180 / N. Column 3 of
    the samples is dead (0): those cells give p = 0."""

    def __init__(self, directory, projections, comment=b""):
        self.dir = directory
        os.makedirs(directory, exist_ok=True)
        rows = np.arange(H)[:, None]
        self.dark = 100 + 3 * X[None, :] + rows + np.zeros((H, W))
        self.flat = [20000 + 40 * X[None, :] + 7 * rows + np.zeros((H, W)),
                     21000 + 30 * X[None, :] + 5 * rows + np.zeros((H, W))]
        self.angles = np.arange(N) * 180.0 / N
        self.samples = []
        self.p = np.zeros((H, N, W))
        for j, angle in enumerate(self.angles):
            x = angle / 180.0
            flat = (1 - x) * self.flat[0] + x * self.flat[1]
            t = np.rint(self.dark + (flat - self.dark) * np.exp(-projections[:, j, :]))
            t[:, 3] = 0
            self.samples.append(t)
            self.p[:, j, :] = np.where((flat > self.dark) & (t > self.dark),
                                       np.log((flat - self.dark) / np.maximum(t - self.dark, 1e-9)),
                                       0)
        self.image("dark.img", self.dark)
        self.image("flat0.img", self.flat[0], comment)
        self.image("flat1.img", self.flat[1])
        for j, t in enumerate(self.samples):
            self.image("s%03d.img" % j, t)
        self.tables = [self.path("d.tbl"), self.path("i.tbl"), self.path("t.tbl")]
        write_table(self.tables[0], [(self.path("dark.img"), 45)])
        write_table(self.tables[1], [(self.path("flat1.img"), 180), (self.path("flat0.img"), 0)])
        write_table(self.tables[2], [(self.path("s%03d.img" % j), repr(a))
                                     for j, a in enumerate(self.angles)])

    def path(self, name):
        return os.path.join(self.dir, name)

    def image(self, name, pixels, comment=b""):
        write_cam(self.path(name), W, H, np.asarray(pixels).astype(int).ravel(), comment)

    def table_text(self):
        """The three tables one after another, separated by blank lines."""
        parts = []
        for table in self.tables:
            with open(table) as f:
                parts.append(f.read())
        return "\n".join(parts)


def phantom_projections():
    image = resize(shepp_logan_phantom(), (W, W), anti_aliasing=True)
    theta = np.arange(N) * 180.0 / N
    sinogram = radon(image, theta=theta, circle=True).T * 0.05
    # Row s holds the phantom at a density that grows with s.
    return np.stack([sinogram * (1 + 0.25 * s) for s in range(H)])


def slice_values(path):
    levels, description = read_tiff_array(path)
    fields = description.split()
    low, high = float(fields[4]), float(fields[5])
    return low + levels.astype(float) * (high - low) / 65535, levels, fields


def disc(radius):
    y, x = np.mgrid[:W, :W]
    return (x - CENTRE) ** 2 + (y - CENTRE) ** 2 < radius ** 2


def rms(a, b, mask):
    return float(np.sqrt(np.mean((a[mask] - b[mask]) ** 2)))


class Builds(SuiteCase):
    @classmethod
    def setUpClass(cls):
        import tempfile
        cls.shared = tempfile.mkdtemp(prefix="suite-test-")
        cls.acq = Acquisition(os.path.join(cls.shared, "acq"), phantom_projections())
        cls.outputs = {}
        for build in BUILDS:
            out = os.path.join(cls.shared, build)
            os.makedirs(out)
            result = run(build, *cls.acq.tables, 0, H - 1, 1, -CENTRE, 0, 0, 16, out,
                         env={"CBP_THREADS": "3"})
            cls.outputs[build] = (result, out)

    @classmethod
    def tearDownClass(cls):
        import shutil
        shutil.rmtree(cls.shared, ignore_errors=True)

    def test_every_build_matches_iradon(self):
        inner = disc(CENTRE - 1)
        theta = self.acq.angles
        references = [iradon(self.acq.p[s].T, theta=theta, filter_name="hann", circle=True)
                      for s in range(H)]
        for build, (result, out) in self.outputs.items():
            self.assertOk(result)
            lines = result.text.splitlines()
            self.assertEqual([line.split("\t")[:2] for line in lines],
                             [[str(s), "-32.000000"] for s in range(H)], build)
            self.assertEqual(sorted(os.listdir(out)), ["%d.tif" % s for s in range(H)])
            for s in range(H):
                values, _, fields = slice_values(os.path.join(out, "%d.tif" % s))
                self.assertEqual(fields[:4], ["1", "-32", str(N), "0"], build)
                self.assertEqual(lines[s].split("\t")[2:], fields[4:6], build)
                span = float(references[s].max() - references[s].min())
                self.assertLess(rms(values, references[s], inner), 1e-3 * span, (build, s))

    def test_builds_agree(self):
        def levels(build, s):
            return slice_values(os.path.join(self.outputs[build][1], "%d.tif" % s))

        def files(build):
            out = self.outputs[build][1]
            return directory_files(out)

        # The row handling changes nothing: the same engine gives the same files and lines.
        same = [("recon_from_cam", "recon_from_cam_fixed_mt_reopen"),
                ("recon_from_cam_fixed_st_preload", "recon_from_cam_fixed_st_reopen"),
                ("recon_from_cam_float_st_preload", "recon_from_cam_float_st_reopen"),
                ("recon_from_cam_float_st_preload", "recon_from_cam_float_st_keepopen"),
                ("recon_from_cam_oversample_st_preload", "recon_from_cam_oversample_st_keepopen")]
        for a, b in same:
            self.assertEqual(self.outputs[a][0].out, self.outputs[b][0].out, (a, b))
            self.assertEqual(files(a), files(b), (a, b))
        inner = disc(CENTRE - 1)
        for s in range(H):
            # Floating builds within a grey level of each other (threads change only the
            # order of the sums), fixed builds close to them.
            for group in (["recon_from_cam_float_st_preload", "recon_from_cam_float_mt_reopen"],
                          ["recon_from_cam_oversample_st_preload",
                           "recon_from_cam_oversample_mt_reopen"]):
                first = levels(group[0], s)[1].astype(int)
                for other in group[1:]:
                    self.assertLessEqual(np.max(np.abs(levels(other, s)[1].astype(int) - first)), 1)
            floating = levels("recon_from_cam_float_st_preload", s)[0]
            span = float(floating.max() - floating.min())
            for build in ("recon_from_cam", "recon_from_cam_fixed_st_preload"):
                self.assertLess(rms(levels(build, s)[0], floating, inner), 3e-4 * span)

    def test_readable_by_tiffinfo(self):
        info = tool("tiffinfo", os.path.join(self.outputs["recon_from_cam"][1], "0.tif"))
        self.assertEqual(info.status, 0, info)
        self.assertIn("Image Width: 65 Image Length: 65", info.text)
        self.assertIn("Bits/Sample: 16", info.text)
        self.assertIn("Compression Scheme: LZW", info.text)


class Tables(SuiteCase):
    """Small acquisitions whose tables are written in two ways that must give the same files."""

    w, h, n = 9, 2, 4

    def setUp(self):
        super().setUp()
        rng = np.random.default_rng(11)
        self.sample_pixels = [rng.integers(1000, 5000, (self.h, self.w)) for _ in range(self.n)]
        self.counter = 0

    def img(self, pixels, **kwargs):
        self.counter += 1
        path = self.path("i%02d.img" % self.counter)
        write_cam(path, self.w, self.h, np.asarray(pixels).astype(int).ravel(), **kwargs)
        return path

    def flat(self, level):
        return level + 100 * X[None, :self.w] + np.zeros((self.h, self.w))

    def samples(self, angles):
        return [(self.img(p), a) for p, a in zip(self.sample_pixels, angles)]

    def reconstruct(self, dark, flat, samples, build="recon_from_cam_float_st_preload",
                    extra=()):
        """Runs on the tables (lists of (path, angle)); returns (stdout, files by name)."""
        self.counter += 1
        tables = []
        for kind, entries in (("d", dark), ("i", flat), ("t", samples)):
            tables.append(self.path("%s%02d.tbl" % (kind, self.counter)))
            write_table(tables[-1], entries)
        out = self.path("out%02d" % self.counter)
        os.makedirs(out)
        result = self.assertOk(run(build, *tables, 0, self.h - 1, 1, -4, 0, 0, *extra, 16, out))
        return result.out, directory_files(out)

    def zero_dark(self):
        # A dark image of zeros interpolates to exactly 0 at every angle, so that runs whose
        # angle ranges differ can give identical files.
        return [(self.img(np.zeros((self.h, self.w))), 0)]

    def test_weights(self):
        dark = self.zero_dark()
        f0, f1 = self.flat(20000), self.flat(24000)
        at = self.samples([0, 5, 10, 20])
        # A flat pair at 0 and 10 degrees: a sample at 20 extrapolates to 2 f1 - f0, one at 5
        # interpolates to the mean; the same as single flat images of those values.
        pair = [(self.img(f0), 0), (self.img(f1), 10)]
        for j, value in ((3, 2 * f1 - f0), (1, (f0 + f1) / 2)):
            self.assertEqual(self.reconstruct(dark, pair, [at[j]]),
                             self.reconstruct(dark, [(self.img(value), 0)], [at[j]]), j)
        # Below the range: -10 degrees gives 2 f0 - f1.
        below = self.samples([-10])
        self.assertEqual(self.reconstruct(dark, pair, below),
                         self.reconstruct(dark, [(self.img(2 * f0 - f1), 7)], below))
        # An unsorted table gives the sorted table's result; an angle equal to an inner entry
        # takes that entry alone.
        three = [(self.img(f0), 0), (self.img(f1), 10), (self.img(self.flat(30000)), 30)]
        self.assertEqual(self.reconstruct(dark, three[::-1], at), self.reconstruct(dark, three, at))
        self.assertEqual(self.reconstruct(dark, three, [at[2]]),
                         self.reconstruct(dark, [(self.img(f1), 3)], [at[2]]))
        self.assertNotEqual(self.reconstruct(dark, pair, at), self.reconstruct(dark, three, at))
        # A one-image dark table is that image at the smallest and the largest angle of the
        # run (0 and 30 here).
        grey = self.img(np.full((self.h, self.w), 50))
        self.assertEqual(self.reconstruct([(grey, 12)], three, at),
                         self.reconstruct([(grey, 0), (grey, 30)], three, at))

    def test_equal_angles_take_the_mean(self):
        dark = self.zero_dark()
        f0, f1 = self.flat(20000), self.flat(24000)
        at = self.samples([5, 5, 5, 5])
        # Every angle of the run equal: the doubled tables bracket with equal angles; two flats
        # at one angle give their mean.
        self.assertEqual(self.reconstruct(dark, [(self.img(f0), 5), (self.img(f1), 5)], at),
                         self.reconstruct(dark, [(self.img((f0 + f1) / 2), 5)], at))

    def test_standard_input_and_bad_lines(self):
        dark = [(self.img(np.full((self.h, self.w), 50)), 0)]
        flat = [(self.img(self.flat(20000), comment=b"c" * 40000), 0),
                (self.img(self.flat(21000)), 180)]
        at = self.samples([0, 45, 90, 135])
        files_out, files = self.reconstruct(dark, flat, at)
        text = "\n".join("".join("%s %s\r\n" % e for e in table) for table in (dark, flat, at))
        for separator, input_text in (("blank", text),
                                      ("bad line", text.replace("\r\n\n", "\r\nnot a line\n")),
                                      ("at the end", text + "\n" + "x.img 1\n")):
            out = self.path("stdin-" + separator.replace(" ", "-"))
            os.makedirs(out)
            result = self.assertOk(run("recon_from_cam_float_st_preload", 0, self.h - 1, 1, -4, 0,
                                       0, 16, out, input=input_text))
            self.assertEqual(result.out, files_out, separator)
            self.assertEqual(directory_files(out), files, separator)
        # A missing separator merges the flat table into the dark one: the samples are read
        # as flats, and the sample table is empty.
        merged = text.replace("\r\n\n", "\r\n", 1)
        self.assertFails(run("recon_from_cam", 0, 1, 1, -4, 0, 0, 16, self.dir, input=merged),
                         "- : empty table.")
        # A table file ends at its first bad line.
        write_table(self.path("d.tbl"), dark + [("no-angle", "")] + [(self.path("none"), 1)])
        write_table(self.path("i.tbl"), flat)
        write_table(self.path("t.tbl"), at)
        out = self.path("files")
        os.makedirs(out)
        self.assertOk(run("recon_from_cam_float_st_preload", self.path("d.tbl"),
                          self.path("i.tbl"), self.path("t.tbl"), 0, 1, 1, -4, 0, 0, 16, out))
        # A path of 1023 characters is read whole.
        long_dir = self.path("d" * 200, "e" * 200, "f" * 200, "g" * 200)
        os.makedirs(long_dir)
        long_path = os.path.join(long_dir, "x" * (1023 - len(long_dir) - 1))
        self.assertEqual(len(long_path), 1023)
        os.link(dark[0][0], long_path)
        write_table(self.path("d.tbl"), [(long_path, 0)])
        self.assertOk(run("recon_from_cam_float_st_preload", self.path("d.tbl"),
                          self.path("i.tbl"), self.path("t.tbl"), 0, 1, 1, -4, 0, 0, 16, out))
        write_table(self.path("d.tbl"), [(long_path + "y", 0)])
        self.assertFails(run("recon_from_cam_float_st_preload", self.path("d.tbl"),
                             self.path("i.tbl"), self.path("t.tbl"), 0, 1, 1, -4, 0, 0, 16, out),
                         self.path("d.tbl") + " : empty table.")

    def test_keep_open_beyond_the_open_file_limit(self):
        dark = [(self.img(np.full((self.h, self.w), 50)), 0)]
        flat = [(self.img(self.flat(20000)), 0)]
        pixels = self.sample_pixels[0]
        many = [(self.img(pixels + j), j * 0.1) for j in range(300)]
        for name, entries in (("d.tbl", dark), ("i.tbl", flat), ("t.tbl", many)):
            write_table(self.path(name), entries)
        tables = [self.path(n) for n in ("d.tbl", "i.tbl", "t.tbl")]
        want = self.path("want")
        os.makedirs(want)
        self.assertOk(run("recon_from_cam_float_st_preload", *tables, 0, 1, 1, -4, 0, 0, 16, want))
        hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]

        def limited(soft, hard_limit):
            return lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard_limit))

        import subprocess
        from suite_test import program
        for build in ("recon_from_cam_float_st_keepopen", "recon_from_cam_oversample_st_keepopen"):
            for soft, hard_limit in ((64, hard), (64, 64)):
                out = self.path("%s-%d" % (build, hard_limit))
                os.makedirs(out)
                done = subprocess.run([program(build)] + tables +
                                      ["0", "1", "1", "-4", "0", "0", "16", out],
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                      preexec_fn=limited(soft, hard_limit), timeout=300)
                if hard_limit == hard and hard >= 400:
                    # The soft limit is raised as far as the images need.
                    self.assertEqual(done.returncode, 0, done.stderr)
                    if build.startswith("recon_from_cam_float"):
                        self.assertEqual(directory_files(out), directory_files(want))
                elif hard_limit == 64:
                    # More images than the hard limit: a clear failure, no slice.
                    self.assertEqual(done.returncode, 1)
                    self.assertRegex(done.stderr.decode(),
                                     r"^\S+\.img : image data read error\.\n$")
                    self.assertEqual(os.listdir(out), [])


class Program(SuiteCase):
    w = 8

    def acquisition(self, h, n=3, sample=None):
        """Constant dark and flat images and n sample images of height h; the table paths."""
        tables = []
        for kind, values in (("d", [40]), ("i", [9000]), ("t", [3000 + 100 * j for j in range(n)])):
            entries = []
            for j, v in enumerate(values):
                path = self.path("%s%d-%d.img" % (kind, h, j))
                pixels = np.full((h, self.w), v) + np.arange(self.w)[None, :] * (kind == "t")
                write_cam(path, self.w, h, pixels.astype(int).ravel())
                entries.append((path, j * 60))
            tables.append(self.path("%s%d.tbl" % (kind, h)))
            write_table(tables[-1], entries)
        return tables

    def test_names_lines_and_descriptions(self):
        for h, first, last, names in ((1, 0, 0, ["0"]), (10, 8, 9, ["8", "9"]),
                                      (11, 9, 10, ["09", "10"])):
            tables = self.acquisition(h)
            out = self.path("out%d" % h)
            os.makedirs(out)
            result = self.assertOk(run("recon_from_cam", *tables, first, last, "0.5", "-3.5",
                                       "0.25", "-1.5", 8, out))
            self.assertEqual(sorted(os.listdir(out)), [n + ".tif" for n in names])
            lines = result.text.splitlines()
            for s, (name, line) in enumerate(zip(names, lines)):
                b = -3.5 + 0.25 * (first + s)
                fields = line.split("\t")
                self.assertEqual(fields[:2], [name, "%f" % b])
                levels, description = read_tiff_array(os.path.join(out, name + ".tif"))
                self.assertEqual(description, "0.5\t%s\n3\t-1.5\n%s\t%s" %
                                 (("%21.18f" % (b * 0.5)).rstrip("0").rstrip("."), fields[2],
                                  fields[3]))
                self.assertEqual((levels.dtype, levels.min(), levels.max()), (np.uint8, 0, 255))

    def test_axis_off_the_detector_and_given_scale(self):
        tables = self.acquisition(4)
        out = self.path("out")
        os.makedirs(out)
        # r0/dr = -511.5 with dr = 0.25: an axis far off this detector, an all-zero slice.
        result = self.assertOk(run("recon_from_cam_fixed_st_reopen", *tables, 3, 3, "0.25",
                                   "-511.5", 0, 0, 8, out))
        self.assertEqual(result.text, "3\t-511.500000\t0.000000\t0.000000\n")
        levels, description = read_tiff_array(os.path.join(out, "3.tif"))
        self.assertEqual(description, "0.25\t-127.875\n3\t0\n0.000000\t0.000000")
        self.assertFalse(levels.any())
        # A given scale: values below f0 - df/2 give 0, above f0 + M df give M.
        auto = self.assertOk(run("recon_from_cam_float_st_reopen", *tables, 1, 1, 1, "-3.5", 0,
                                 0, 16, out))
        low, high = map(float, auto.text.split()[2:4])
        values = low + read_tiff_array(os.path.join(out, "1.tif"))[0] * (high - low) / 65535
        base, step = low + 0.25 * (high - low), (high - low) / 600
        self.assertOk(run("recon_from_cam_float_st_reopen", *tables, 1, 1, 1, "-3.5", 0, 0,
                          repr(base), repr(step), 8, out))
        levels, description = read_tiff_array(os.path.join(out, "1.tif"))
        self.assertEqual(description.split("\n")[3], "%r\t%r" % (base, step))
        expected = np.clip(np.floor((values - base + step / 2) / step), 0, 255)
        self.assertLessEqual(np.max(np.abs(levels.astype(int) - expected)), 1)
        self.assertTrue(np.any(levels == 255) and np.any(levels == 0))

    def test_errors(self):
        tables = self.acquisition(4)
        d, i, t = tables
        out = self.path("out")
        os.makedirs(out)
        args = [0, 3, 1, -3.5, 0, 0]
        # Axis offsets that are no numbers, or overflow for a slice of the range (3 * 1e308).
        non_finite = [
            ((d, i, t, 0, 3, 1, "nan", 0, 0, 8, out), "bad axis offset base."),
            ((d, i, t, 0, 3, 1, "-inf", 0, 0, 8, out), "bad axis offset base."),
            ((d, i, t, 0, 3, 1, -3.5, "nan", 0, 8, out), "bad axis offset step."),
            ((d, i, t, 0, 3, 1, -3.5, "inf", 0, 8, out), "bad axis offset step."),
            ((d, i, t, 0, 3, 1, -3.5, "1e308", 0, 8, out), "bad axis offset step."),
        ]
        cases = [
            ((d, i, t, -1, 3, 1, -3.5, 0, 0, 8, out), "bad slice range."),
            ((d, i, t, 0, 4, 1, -3.5, 0, 0, 8, out), "bad slice range."),
            ((d, i, t, 3, 2, 1, -3.5, 0, 0, 8, out), "bad slice range."),
            ((d, i, t, 0, 3, 0, -3.5, 0, 0, 8, out), "bad detector interval."),
            ((d, i, t, 0, 3, "nan", -3.5, 0, 0, 8, out), "bad detector interval."),
            ((d, i, t, 0, 3, 1, -3.5, 0, "inf", 8, out), "bad start angle."),
            *non_finite,
            ((d, i, t, *args, 17, out), "bad bit per sample (BPS)."),
            ((d, i, t, *args, 0, 0, 8, out), "bad CT-value step."),
            ((d, i, t, *args, "nan", 1, 8, out), "bad CT-value base."),
            ((self.path("none.tbl"), i, t, *args, 8, out),
             self.path("none.tbl") + " : file not found."),
            ((d, i, t, *args, 8, self.path("no-dir")),
             self.path("no-dir") + "/0.tif : file not stored."),
        ]
        for arguments, message in cases:
            self.assertFails(run("recon_from_cam", *arguments), message)
        for build in BUILDS:
            for arguments, message in non_finite[::2]:
                self.assertFails(run(build, *arguments), message)
        self.assertEqual(os.listdir(out), [])
        self.assertFails(run("recon_from_cam", *args, 8, out, input=""), "- : empty table.")
        for count in (7, 9, 12, 14):
            self.assertUsage("recon_from_cam", USAGE, *([1] * count))

        # Image headers and angles, each in a sample table after a good dark and flat table.
        def image(name, data):
            path = self.path(name)
            with open(path, "wb") as f:
                f.write(data)
            return path

        good = cam_bytes(self.w, 4, [5] * (self.w * 4))
        headers = [
            (self.path("missing.img"), "image header read error."),
            (image("short.img", good[:13]), "image header read error."),
            (image("magic.img", b"IX" + good[2:]), "bad magic number."),
            (image("size.img", cam_bytes(self.w, 5, [5] * (self.w * 5))), "image size not match."),
            (image("type.img", cam_bytes(self.w, 4, [5] * (self.w * 4), file_type=1)),
             "bad image type."),
        ]
        for path, message in headers:
            write_table(self.path("bad.tbl"), [(path, 0)])
            self.assertFails(run("recon_from_cam", d, i, self.path("bad.tbl"), *args, 8, out),
                             path + " : " + message)
        write_table(self.path("bad.tbl"), [(t, 0)])
        for angle in ("nan", "-inf"):
            write_table(self.path("bad.tbl"), [(self.path("t4-0.img"), angle)])
            self.assertFails(run("recon_from_cam", d, i, self.path("bad.tbl"), *args, 8, out),
                             self.path("t4-0.img") + " : bad angle.")
        # The first image of the run fixes the size; 0 (or above 32767) is no size.
        for width in (0, 40000):
            path = image("zero.img", cam_bytes(width, 4, []))
            write_table(self.path("bad.tbl"), [(path, 0)])
            self.assertFails(run("recon_from_cam", self.path("bad.tbl"), i, t, *args, 8, out),
                             path + " : bad image size.")
        # Pixel data shorter than the slice range needs: when the rows are loaded, or when the
        # slice is read (the slices before it stay written).
        short = image("short-data.img", good[:-2 * self.w])
        write_table(self.path("bad.tbl"), [(self.path("t4-0.img"), 0), (short, 60)])
        for build in ("recon_from_cam", "recon_from_cam_float_st_keepopen"):
            self.assertFails(run(build, self.path("bad.tbl"), i, t, *args, 8, out),
                             short + " : image data read error.")
        for build in ("recon_from_cam_fixed_mt_reopen", "recon_from_cam_float_st_keepopen"):
            for name in os.listdir(out):
                os.remove(os.path.join(out, name))
            result = run(build, d, i, self.path("bad.tbl"), *args, 8, out)
            self.assertFails(result, short + " : image data read error.")
            self.assertEqual(sorted(os.listdir(out)), ["0.tif", "1.tif", "2.tif"])
            self.assertEqual(len(result.text.splitlines()), 3)
        # A header claiming a huge image is refused before its rows are allocated.
        huge = image("huge.img", cam_bytes(32767, 32767, []))
        write_table(self.path("big.tbl"), [(huge, 0)])
        self.assertFails(run("recon_from_cam", self.path("big.tbl"), self.path("big.tbl"),
                             self.path("big.tbl"), 0, 32766, 1, -3.5, 0, 0, 8, out),
                         huge + " : image data read error.")
        for value in ("0", "abc", "4"):
            self.assertFails(run("recon_from_cam", *tables, *args, 8, out,
                                 env={"CBP_THREADS": value}), "bad number of CBP_THREADS.")


if __name__ == "__main__":
    unittest.main()
