"""The camera-image programs: cam_to_raster, cam_from_raster, cam_width_height,
cam_header_note and cam_average, on camera images the tests write."""

import os
import struct
import subprocess
import unittest

import numpy as np
from PIL import Image

from suite_test import (SHORT, SuiteCase, cam_bytes, grey_tiff, program, read_cam, run, tool,
                        write_cam)


class ToRasterAndBack(SuiteCase):
    def test_round_trip_through_tiff(self):
        pixels = [(i * 4099) % 65536 for i in range(7 * 5)]
        src = self.path("a.img")
        write_cam(src, 7, 5, pixels, b"run 12, flat")
        self.assertOk(run("cam_to_raster", src, self.path("a.tif")))
        image = Image.open(self.path("a.tif"))
        self.assertEqual((image.size, image.mode), ((7, 5), "I;16"))
        self.assertEqual(image.tag_v2[270], "run 12, flat")
        self.assertEqual(image.tag_v2[259], 5)  # LZW
        self.assertEqual(np.array(image).flatten().tolist(), pixels)
        self.assertOk(run("cam_from_raster", self.path("a.tif"), self.path("b.img")))
        with open(src, "rb") as a, open(self.path("b.img"), "rb") as b:
            self.assertEqual(a.read(), b.read())

    def test_pipes_and_an_empty_comment(self):
        data = cam_bytes(3, 2, [1, 2, 3, 4, 5, 65535])
        self.assertOk(run("cam_to_raster", "-", self.path("p.tif"), input=data))
        self.assertNotIn(270, Image.open(self.path("p.tif")).tag_v2)
        back = self.assertOk(run("cam_from_raster", self.path("p.tif"), "-"))
        self.assertEqual(back.out, data)

    def test_comment_is_cut_at_a_nul_byte(self):
        write_cam(self.path("n.img"), 1, 1, [9], b"before\0after")
        self.assertOk(run("cam_to_raster", self.path("n.img"), self.path("n.tif")))
        self.assertOk(run("cam_from_raster", self.path("n.tif"), self.path("n2.img")))
        self.assertEqual(read_cam(self.path("n2.img"))[2], b"before")

    def test_small_depths_give_small_pixels(self):
        path = self.path("eight.tif")
        with open(path, "wb") as f:
            f.write(grey_tiff(4, 1, 8, [bytes([0, 7, 128, 255])]))
        self.assertOk(run("cam_from_raster", path, self.path("e.img")))
        self.assertEqual(read_cam(self.path("e.img"))[3], [0, 7, 128, 255])

    def test_cam_to_raster_failures(self):
        good = cam_bytes(2, 2, [1, 2, 3, 4])
        cases = [
            ("magic", b"IX" + good[2:], "bad magic number."),
            ("short_magic", b"I", "bad magic number."),
            ("comment_length", b"IM\x05", "bad comment length."),
            ("width_zero", cam_bytes(0, 2, [], stored_width=0), "bad image size."),
            ("height_missing", good[:7], "bad image size."),
            ("type", cam_bytes(2, 2, [1, 2, 3, 4], file_type=0), "bad image type."),
            ("type_missing", good[:12], "bad image type."),
            ("pixels_short", good[:-1], "unexpected end of file."),
            ("header_only", cam_bytes(1, 1, []), "unexpected end of file."),
            ("comment_short", cam_bytes(1, 1, [], comment_length=100) + b"ab", "unexpected end of file."),
        ]
        for name, data, message in cases:
            with self.subTest(name):
                path = self.path(name + ".img")
                with open(path, "wb") as f:
                    f.write(data)
                self.assertFails(run("cam_to_raster", path, self.path("x.tif")), message)
                self.assertFalse(os.path.exists(self.path("x.tif")))
        self.assertFails(run("cam_to_raster", self.path("absent.img"), self.path("x.tif")),
                         "file not found.")
        write_cam(self.path("ok.img"), 1, 1, [1])
        out = self.path("no", "dir.tif")
        self.assertFails(run("cam_to_raster", self.path("ok.img"), out), out + " : file not stored.")
        for args in ((), ("a",), ("a", "b", "c")):
            self.assertUsage("cam_to_raster", "usage : cam_to_raster HiPic TIFF", *args)

    def test_cam_from_raster_failures(self):
        tif = self.path("t.tif")
        with open(tif, "wb") as f:
            f.write(grey_tiff(2, 1, 8, [bytes(2)]))
        self.assertFails(run("cam_from_raster", tif, self.path("no", "x.img")), "file not stored.")
        self.assertFails(run("cam_from_raster", self.path("absent.tif"), self.path("x.img")),
                         self.path("absent.tif") + " : file not found.")
        # a failure of the pixel read leaves no partial camera image behind
        broken = self.path("broken.tif")
        with open(broken, "wb") as f:
            f.write(grey_tiff(2, 1, 8, [bytes(2)], drop=(262,)))
        self.assertFails(run("cam_from_raster", broken, self.path("partial.img")),
                         broken + " : bad photometric interpretation.")
        self.assertFalse(os.path.exists(self.path("partial.img")))
        wide = self.path("wide.tif")
        with open(wide, "wb") as f:
            f.write(grey_tiff(65536, 1, 1, [bytes(8192)], replace={256: (4, 1, 65536)}))
        self.assertFails(run("cam_from_raster", wide, self.path("w.img")), "bad image size.")
        for args in ((), ("a",), ("a", "b", "c")):
            self.assertUsage("cam_from_raster", "usage : cam_from_raster TIFF HiPic", *args)


class HeaderPrints(SuiteCase):
    def test_width_height(self):
        data = cam_bytes(300, 2, [0] * 600, b"xyz")
        cases = [(data, "300\t2\n"), (data[:6], "300\t-1\n"), (data[:4], "-1\t-1\n"),
                 (data[:7], "300\t-1\n"), (cam_bytes(4, 3, [], file_type=0), "4\t3\n")]
        for stdin, expected in cases:
            self.assertEqual(self.assertOk(run("cam_width_height", input=stdin)).text, expected)
        write_cam(self.path("f.img"), 5, 6, [0] * 30)
        self.assertEqual(run("cam_width_height", self.path("f.img")).text, "5\t6\n")
        self.assertFails(run("cam_width_height", input=b"MI" + data[2:]), "bad magic number.")
        self.assertFails(run("cam_width_height", self.path("absent")), "file not found.")
        self.assertUsage("cam_width_height", "usage : cam_width_height {HiPic}", "a", "b")

    def test_comments_of_32768_bytes_and_more(self):
        comment = bytes(range(1, 256)) * 200  # 51000 bytes: the length's high bit is set
        data = cam_bytes(2, 1, [5, 6], comment)
        self.assertEqual(run("cam_header_note", input=data).out, comment + b"\n")
        self.assertOk(run("cam_to_raster", "-", self.path("c.tif"), input=data))
        self.assertOk(run("cam_from_raster", self.path("c.tif"), self.path("c.img")))
        self.assertEqual(read_cam(self.path("c.img"))[2:], (comment, [5, 6]))

    def test_results_that_cannot_be_written_fail(self):
        write_cam(self.path("f.img"), 5, 6, [0] * 30)
        with open("/dev/full", "wb") as full:
            done = subprocess.run([program("cam_width_height"), self.path("f.img")], stdout=full,
                                  stderr=subprocess.PIPE)
        self.assertEqual((done.returncode, done.stderr), (1, b"standard output : file not stored.\n"))

    def test_header_note(self):
        self.assertEqual(run("cam_header_note", input=cam_bytes(1, 1, [0], b"a,b c")).out, b"a,b c\n")
        self.assertEqual(run("cam_header_note", input=cam_bytes(1, 1, [0])).out, b"\n")
        write_cam(self.path("f.img"), 1, 1, [0], b"\x01\xff")
        self.assertEqual(run("cam_header_note", self.path("f.img")).out, b"\x01\xff\n")
        self.assertFails(run("cam_header_note", input=cam_bytes(1, 1, [], b"abc")[:66]),
                         "unexpected end of file.")
        self.assertFails(run("cam_header_note", input=b"IM\x01"), "bad comment length.")
        self.assertFails(run("cam_header_note", input=b"XM"), "bad magic number.")
        self.assertFails(run("cam_header_note", self.path("absent")), "file not found.")
        self.assertUsage("cam_header_note", "usage : cam_header_note {HiPic}", "a", "b")


def stamped(date, time):
    return b",,,,,,,,,,," + date + b"," + time + b",rest,of,it"


class Average(SuiteCase):
    def average(self, inputs, tz="UTC"):
        paths = []
        for i, (pixels, comment) in enumerate(inputs):
            paths.append(self.path("in%d.img" % i))
            write_cam(paths[-1], 2, 1, pixels, comment)
        result = run("cam_average", *paths, self.path("mean.img"), env={"TZ": tz})
        return result, paths

    def test_mean_pixels_and_time(self):
        result, _ = self.average([([1, 1], stamped(b"2014-05-12", b"10:00:00")),
                                  ([2, 1], stamped(b"2014-05-12", b"10:00:01"))])
        self.assertEqual((result.status, result.err), (0, ""))
        w, h, comment, pixels = read_cam(self.path("mean.img"))
        self.assertEqual(pixels, [2, 1])  # 1.5 rounds up
        self.assertEqual(comment, b"," * 11 + b"2014-05-12,10:00:01," + b"," * 70)
        self.assertEqual(len(comment), 101)

    def test_one_input_and_local_time_with_daylight_saving(self):
        for tz in ("UTC", "Europe/Berlin"):
            self.average([([7, 65535], stamped(b"2014-07-12", b"13:45:01.5"))], tz)
            w, h, comment, pixels = read_cam(self.path("mean.img"))
            self.assertEqual((w, h, pixels), (2, 1, [7, 65535]))
            self.assertEqual(comment[11:31], b"2014-07-12,13:45:01,")

    def test_missing_time_gives_a_warning_and_no_comment(self):
        result, paths = self.average([([4, 4], stamped(b"2014-05-12", b"10:00:00")),
                                      ([6, 5], b"only,three,fields")])
        self.assertEqual(result.status, 0)
        self.assertEqual(result.err, paths[1] + " : time data not found (warning).\n")
        self.assertEqual(read_cam(self.path("mean.img"))[2:], (b"", [5, 5]))

    def test_standard_output_feeds_the_utilities(self):
        write_cam(self.path("a.img"), 3, 2, [1, 2, 3, 4, 5, 6])
        mean = run("cam_average", self.path("a.img"), "-")
        self.assertEqual(run("cam_width_height", input=mean.out).text, "3\t2\n")

    def test_failures(self):
        write_cam(self.path("a.img"), 2, 1, [1, 2], stamped(b"2014-05-12", b"10:00:00"))
        out = self.path("m.img")
        cases = [
            ("other_size", cam_bytes(3, 1, [1, 2, 3]), "image size not match."),
            ("other_height", cam_bytes(2, 2, [1, 2, 3, 4]), "image size not match."),
            ("type", cam_bytes(2, 1, [1, 2], file_type=1), "bad image type."),
            ("short", cam_bytes(2, 1, [1]), "unexpected end of file."),
            ("magic", b"IN" + cam_bytes(2, 1, [1, 2])[2:], "bad magic number."),
            ("comment", b"IM\x00", "bad comment length."),
        ]
        for name, data, message in cases:
            with self.subTest(name):
                path = self.path(name + ".img")
                with open(path, "wb") as f:
                    f.write(data)
                result = run("cam_average", self.path("a.img"), path, out)
                self.assertEqual(result.status, 1)
                self.assertTrue(result.err.endswith(path + " : " + message + "\n"), result)
        write_cam(self.path("zero.img"), 1, 1, [], stored_width=0)
        self.assertFails(run("cam_average", self.path("zero.img"), out),
                         self.path("zero.img") + " : bad image size.")
        self.assertFails(run("cam_average", self.path("absent.img"), out),
                         self.path("absent.img") + " : file not found.")
        bad_out = self.path("no", "m.img")
        result = run("cam_average", self.path("a.img"), bad_out)
        self.assertFails(result, bad_out + " : file not stored.")
        for args in ((), ("a",)):
            self.assertUsage("cam_average", "usage : cam_average HiPic {Hipic ...} meanHiPic", *args)


if __name__ == "__main__":
    unittest.main()
