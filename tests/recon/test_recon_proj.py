"""Reconstruction from sinogram files: every build of recon_proj_file and recon_proj_folder
against scikit-image's iradon on a Shepp-Logan phantom, the agreement between the builds and
thread counts, the folder selection and its skip messages, and the argument errors."""

import os
import unittest

import numpy as np
from skimage.data import shepp_logan_phantom
from skimage.transform import iradon, radon, resize

from suite_test import SuiteCase, read_tiff_array, run, sinogram_bytes, write_sinogram

FOLDER_BUILDS = ["recon_proj_folder", "recon_proj_folder_fixed_st", "recon_proj_folder_float_st",
                 "recon_proj_folder_oversample_st", "recon_proj_folder_oversample_mt"]
FILE_BUILDS = ["recon_proj_file", "recon_proj_file_float_mt"]
THREADED = ["recon_proj_folder", "recon_proj_folder_oversample_mt", "recon_proj_file_float_mt"]

FOLDER_USAGE = ("usage : recon_proj_folder SG/ {SG_start SG_leap SG_total}\n"
                "                dr r0/dr_base r0/dr_step t0 {f0 df} BPS TG/")
FILE_USAGE = "usage : recon_proj_file sinogram dr r0/dr t0 {f0 df} BPS tomogram"

W = 65          # odd: the axis at the detector centre is a cell centre
CENTRE = (W - 1) / 2


def phantom_sinogram(count):
    """The phantom, its sinogram (N x W, projection j at j * 180 / N degrees) and angles."""
    image = resize(shepp_logan_phantom(), (W, W), anti_aliasing=True)
    theta = np.arange(count) * 180.0 / count
    return image, radon(image, theta=theta, circle=True).T, theta


def slice_values(path):
    """A 16-bit slice turned back into values with the range of its description."""
    levels, description = read_tiff_array(path)
    fields = description.split()
    low, high = float(fields[4]), float(fields[5])
    return low + levels.astype(float) * (high - low) / 65535, fields


def disc(radius):
    y, x = np.mgrid[:W, :W]
    return (x - CENTRE) ** 2 + (y - CENTRE) ** 2 < radius ** 2


def rms(a, b, mask):
    return float(np.sqrt(np.mean((a[mask] - b[mask]) ** 2)))


class Accuracy(SuiteCase):
    """All seven builds reconstruct the phantom as iradon does (its 'hann' filter is close to
    the engine's kernel, and both scale to the same units)."""

    @classmethod
    def setUpClass(cls):
        cls.image, cls.sinogram, cls.theta = phantom_sinogram(90)
        cls.reference = iradon(cls.sinogram.T, theta=cls.theta, filter_name="hann", circle=True)
        cls.span = float(cls.reference.max() - cls.reference.min())

    def reconstruct(self, build, sinogram, env=None, offset=-CENTRE):
        """Runs one build on the sinogram; returns (values, description fields, stdout)."""
        source = self.path("sg")
        os.makedirs(source, exist_ok=True)
        write_sinogram(os.path.join(source, "0100"), sinogram)
        out = self.path("tg")
        os.makedirs(out, exist_ok=True)
        if build.startswith("recon_proj_folder"):
            result = self.assertOk(run(build, source, 1, offset, 0, 0, 16, out, env=env))
            path = os.path.join(out, "0100.tif")
        else:
            path = os.path.join(out, "slice.tif")
            result = self.assertOk(run(build, os.path.join(source, "0100"), 1, offset, 0, 16, path,
                                       env=env))
        values, fields = slice_values(path)
        return values, fields, result.text

    def test_every_build_matches_iradon(self):
        inner = disc(CENTRE - 1)
        images = {}
        for build in FOLDER_BUILDS + FILE_BUILDS:
            values, fields, text = self.reconstruct(build, self.sinogram)
            images[build] = values
            self.assertEqual(fields[:4], ["1", "-32", "90", "0"], build)
            difference = rms(values, self.reference, inner)
            self.assertLess(difference, 1e-3 * self.span, build)
            # Outside the reconstruction circle the slice holds the value 0 (its level).
            self.assertLess(abs(values[0, 0]), 1e-4 * self.span, build)
        # Fixed and floating point agree more closely than either with iradon.
        fixed, floating = images["recon_proj_folder"], images["recon_proj_folder_float_st"]
        self.assertLess(rms(fixed, floating, inner), 3e-4 * self.span)
        self.assertLess(rms(images["recon_proj_file"], floating, inner), 1e-6 * self.span)

    def test_oversampling_with_factor_one_equals_the_floating_build(self):
        # R pi / N = 32 pi / 120 < 1: one back-projection angle per projection.
        _, sinogram, _ = phantom_sinogram(120)
        over, over_fields, over_text = self.reconstruct("recon_proj_folder_oversample_st", sinogram)
        plain, plain_fields, plain_text = self.reconstruct("recon_proj_folder_float_st", sinogram)
        self.assertEqual(over_text, plain_text)
        self.assertEqual(over_fields, plain_fields)
        self.assertTrue(np.array_equal(over, plain))

    def test_thread_counts(self):
        inner = disc(CENTRE - 1)
        base, _, _ = self.reconstruct("recon_proj_folder", self.sinogram, env={"CBP_THREADS": "1"})
        for threads in ("2", "7", "90"):
            values, _, _ = self.reconstruct("recon_proj_folder", self.sinogram,
                                            env={"CBP_THREADS": threads})
            # Each share is quantised on its own: differences of that order only.
            self.assertLess(rms(values, base, inner), 2e-4 * self.span, threads)
        # The floating builds change only in the last bits with the thread count, and the
        # one-thread build ignores the setting.
        outputs = set()
        for threads in ("1", "3", "90"):
            outputs.add(self.reconstruct("recon_proj_file_float_mt", self.sinogram,
                                         env={"CBP_THREADS": threads})[2])
        self.assertEqual(len(outputs), 1)
        single = [self.reconstruct("recon_proj_file", self.sinogram, env=env)
                  for env in ({}, {"CBP_THREADS": "abc"})]
        self.assertEqual(single[0][2], single[1][2])
        self.assertTrue(np.array_equal(single[0][0], single[1][0]))

    def test_bad_thread_counts(self):
        write_sinogram(self.path("s"), self.sinogram)
        os.makedirs(self.path("sg"))
        # The setting is checked at the first good header, even when that file is not used.
        with open(self.path("sg", "0"), "wb") as f:
            f.write(sinogram_bytes(self.sinogram)[:-8])
        write_sinogram(self.path("sg", "1"), self.sinogram)
        for value in ("0", "-1", "abc", "91"):
            env = {"CBP_THREADS": value}
            self.assertFails(run("recon_proj_file_float_mt", self.path("s"), 1, -32, 0, 8,
                                 self.path("t.tif"), env=env), "bad number of CBP_THREADS.")
            self.assertFails(run("recon_proj_file_float_mt", self.path("sg", "0"), 1, -32, 0, 8,
                                 self.path("t.tif"), env=env), "bad number of CBP_THREADS.")
            for build in ("recon_proj_folder", "recon_proj_folder_oversample_mt"):
                self.assertFails(run(build, self.path("sg"), 1, -32, 0, 0, 8, self.dir, env=env),
                                 "bad number of CBP_THREADS.")

class FileProgram(SuiteCase):
    def setUp(self):
        super().setUp()
        rng = np.random.default_rng(3)
        self.rows = rng.uniform(0, 1, (12, 16))
        self.data = sinogram_bytes(self.rows)
        with open(self.path("s"), "wb") as f:
            f.write(self.data)

    def test_standard_input_and_description(self):
        a = self.assertOk(run("recon_proj_file", self.path("s"), "0.5", "-7.25", "10", "8",
                              self.path("a.tif")))
        b = self.assertOk(run("recon_proj_file", "-", "0.5", "-7.25", "10", "8", self.path("b.tif"),
                              input=self.data))
        self.assertEqual(a.text, b.text)
        with open(self.path("a.tif"), "rb") as f, open(self.path("b.tif"), "rb") as g:
            self.assertEqual(f.read(), g.read())
        low, high = map(float, a.text.split())
        levels, description = read_tiff_array(self.path("a.tif"))
        self.assertEqual(description, "0.5\t-3.625\n12\t10\n%f\t%f" % (low, high))
        self.assertEqual((levels.min(), levels.max()), (0, 255))

    def test_given_scale(self):
        auto = self.assertOk(run("recon_proj_file", self.path("s"), 1, -7.5, 0, 16,
                                 self.path("a.tif")))
        low, high = map(float, auto.text.split())
        values = low + read_tiff_array(self.path("a.tif"))[0] * (high - low) / 65535
        # A scale that cuts off both ends of the range.
        base, step = low + 0.25 * (high - low), (high - low) / 400
        self.assertOk(run("recon_proj_file", self.path("s"), 1, -7.5, 0, repr(base), repr(step), 8,
                          self.path("b.tif")))
        levels, description = read_tiff_array(self.path("b.tif"))
        self.assertEqual(description.split("\n")[3], "%r\t%r" % (base, step))
        expected = np.clip(np.floor((values - base + step / 2) / step), 0, 255)
        self.assertLessEqual(np.max(np.abs(levels.astype(int) - expected)), 1)
        self.assertTrue(np.any(levels == 255) and np.any(levels == 0))

    def test_offsets_at_the_ends_of_the_detector(self):
        write_sinogram(self.path("wide"), np.ones((1, 1024)))
        self.assertOk(run("recon_proj_file", self.path("wide"), 1, -1022.9, 0, 8,
                          self.path("t.tif")))
        for offset in ("-1023", "0", "nan", "-inf"):
            self.assertFails(run("recon_proj_file", self.path("wide"), 1, offset, 0, 8,
                                 self.path("t.tif")),
                             "bad detector offset (unit in detector interval).")

    def test_errors(self):
        s, t = self.path("s"), self.path("t.tif")
        with open(self.path("short"), "wb") as f:
            f.write(self.data[:-1])
        with open(self.path("claims"), "wb") as f:
            f.write(b"100000\t100000\n" + bytes(64))
        with open(self.path("header"), "wb") as f:
            f.write(b"16 x\n" + self.data)
        cases = [
            ((self.path("none"), 1, -7, 0, 8, t), "sinogram file not found."),
            ((self.path("header"), 1, -7, 0, 8, t), "bad number of sinogram data."),
            ((s, 0, -7, 0, 8, t), "bad detector interval."),
            ((s, "nan", -7, 0, 8, t), "bad detector interval."),
            ((s, 1, -15, 0, 8, t), "bad detector offset (unit in detector interval)."),
            ((s, 1, -7, "inf", 8, t), "bad start angle."),
            ((s, 1, -7, 0, 1, 0, 8, t), "bad CT-value step."),
            ((s, 1, -7, 0, 0, "inf", 8, t), "bad CT-value step."),
            ((s, 1, -7, 0, "nan", 1, 8, t), "bad CT-value base."),
            ((s, 1, -7, 0, 17, t), "bad bit per sample (BPS)."),
            ((s, 1, -7, 0, 0, t), "bad bit per sample (BPS)."),
            ((self.path("short"), 1, -7, 0, 8, t), "sinogram data read error."),
            # A header claiming 10^10 values of a 64-byte file is refused before any allocation.
            ((self.path("claims"), 1, -7, 0, 8, t), "sinogram data read error."),
        ]
        for args, message in cases:
            self.assertFails(run("recon_proj_file", *args), message)
        self.assertFails(run("recon_proj_file", "-", 1, -7, 0, 8, t,
                             input=b"100000\t100000\n" + bytes(64)), "sinogram data read error.")
        self.assertUsage("recon_proj_file", FILE_USAGE, s, 1, -7, 0, 8)
        self.assertUsage("recon_proj_file", FILE_USAGE, s, 1, -7, 0, 1, 8, t)
        self.assertFalse(os.path.exists(t))
        self.assertNoTemporaries()


class FolderProgram(SuiteCase):
    def setUp(self):
        super().setUp()
        self.sg = self.path("sg")
        self.tg = self.path("tg")
        os.makedirs(self.sg)
        os.makedirs(self.tg)
        rng = np.random.default_rng(5)
        self.rows = rng.uniform(0, 1, (10, 16))

    def add(self, name, data=None):
        with open(os.path.join(self.sg, name), "wb") as f:
            f.write(sinogram_bytes(self.rows) if data is None else data)

    def written(self):
        return sorted(os.listdir(self.tg))

    def test_selection_by_position(self):
        for name in ("0100", "0101", "0102", "0103", "0104", "notes.txt"):
            self.add(name)
        # Positions 1, 3, 5 of the listing: notes.txt is used, and skipped.
        result = run("recon_proj_folder", self.sg, 1, 2, 0, 1, -7.5, 0, 0, 8, self.tg)
        self.assertEqual(result.status, 0)
        self.assertEqual(result.err, "notes.txt : bad sinogram name.\n")
        self.assertEqual(self.written(), ["0101.tif", "0103.tif"])
        self.assertEqual([line.split("\t")[0] for line in result.text.splitlines()],
                         ["0101", "0103"])
        # SG_total 3: three slices, the skipped entry does not count.
        for name in os.listdir(self.tg):
            os.remove(os.path.join(self.tg, name))
        self.add("0101", b"bad header\n")
        result = run("recon_proj_folder", self.sg, 0, 1, 3, 1, -7.5, 0, 0, 8, self.tg)
        self.assertEqual(result.status, 0)
        self.assertEqual(result.err, self.sg + "/0101 : bad sinogram size.\n")
        self.assertEqual(self.written(), ["0100.tif", "0102.tif", "0103.tif"])

    def test_skip_messages_and_the_first_good_header(self):
        wide = sinogram_bytes(np.ones((3, 20)))
        self.add("00", b"x\n")           # bad header, before the first good one
        self.add("01", wide)              # the first good header fixes W 20, N 3; b = 0
        self.add("02", wide)              # b = -1
        self.add("03")                    # W 16: size not match
        self.add("04", wide[:-8])         # one value short
        os.symlink(self.path("missing"), os.path.join(self.sg, "05"))
        self.add("06", wide)              # b = -5
        os.makedirs(os.path.join(self.sg, "07"))
        self.add("x7")
        result = run("recon_proj_folder_float_st", self.sg, 1, "1", "-1", 0, 8, self.tg)
        self.assertEqual(result.status, 0, repr(result))
        self.assertEqual(result.err.splitlines(), [
            self.sg + "/00 : bad sinogram size.",
            "0.000000 for 01 : bad detector offset.",
            self.sg + "/03 : sinogram size not match.",
            self.sg + "/04 : sinogram data read error.",
            self.sg + "/05 : file not found.",
            self.sg + "/07 : bad sinogram size.",
            "x7 : bad sinogram name.",
        ])
        self.assertNotIn("(warning)", result.err)
        self.assertEqual(self.written(), ["02.tif", "06.tif"])
        self.assertEqual([line.split("\t")[:2] for line in result.text.splitlines()],
                         [["02", "-1.000000"], ["06", "-5.000000"]])

    def test_offsets_from_names(self):
        # b = s * step + base: name 7 with base 0 and step -1 gives -7; 0100 with step 0 gives
        # the base for every file.
        self.add("7")
        self.add("0100")
        result = self.assertOk(run("recon_proj_folder_fixed_st", self.sg, 1, 0, -1, 0, 8, self.tg))
        self.assertEqual(result.err, "-100.000000 for 0100 : bad detector offset.\n")
        self.assertEqual(result.text.split("\t")[:2], ["7", "-7.000000"])
        _, description = read_tiff_array(os.path.join(self.tg, "7.tif"))
        self.assertEqual(description.split("\n")[:2], ["1\t-7", "10\t0"])
        result = self.assertOk(run("recon_proj_folder", self.sg, "0.25", -7.5, 0, 3, 8, self.tg))
        self.assertEqual([line.split("\t")[:2] for line in result.text.splitlines()],
                         [["0100", "-7.500000"], ["7", "-7.500000"]])
        _, description = read_tiff_array(os.path.join(self.tg, "0100.tif"))
        self.assertEqual(description.split("\n")[:2], ["0.25\t-1.875", "10\t3"])

    def test_errors(self):
        self.add("0")
        tg = self.tg
        self.assertFails(run("recon_proj_folder", self.path("none"), 0, -7, 0, 0, 99, tg),
                         self.path("none") + " : directory not open.")
        non_finite = [
            ((self.sg, 1, "nan", 0, 0, 8, tg), "bad axis offset base."),
            ((self.sg, 1, "inf", 0, 0, 8, tg), "bad axis offset base."),
            ((self.sg, 1, -7, "-inf", 0, 8, tg), "bad axis offset step."),
            ((self.sg, 1, -7, "nan", 0, 0, 1, 8, tg), "bad axis offset step."),
        ]
        cases = [
            ((self.sg, "x", 1, 0, 1, -7, 0, 0, 8, tg), "bad start number of sinograms."),
            ((self.sg, 0, 0, 0, 1, -7, 0, 0, 8, tg), "bad leap number of sinograms."),
            ((self.sg, 0, "y", 0, 1, -7, 0, 0, 8, tg), "bad leap number of sinograms."),
            ((self.sg, 0, 1, "", 1, -7, 0, 0, 8, tg), "bad total number of sinograms."),
            ((self.sg, 0, -7, 0, 0, 8, tg), "bad detector interval."),
            ((self.sg, 1, -7, 0, "nan", 8, tg), "bad start angle."),
            *non_finite,
            ((self.sg, 1, -7, 0, 0, 17, tg), "bad bit per sample (BPS)."),
            ((self.sg, 1, -7, 0, 0, 0, -1, 8, tg), "bad CT-value step."),
            ((self.sg, 1, -7, 0, 0, 0, -1, 0, tg), "bad bit per sample (BPS)."),
        ]
        for args, message in cases:
            self.assertFails(run("recon_proj_folder", *args), message)
        for build in FOLDER_BUILDS:
            for args, message in non_finite:
                self.assertFails(run(build, *args), message)
        for count in (6, 8, 11):
            args = [self.sg] + [1] * (count - 2) + [tg]
            self.assertUsage("recon_proj_folder", FOLDER_USAGE, *args)
        self.assertEqual(self.written(), [])


if __name__ == "__main__":
    unittest.main()
