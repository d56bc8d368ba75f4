"""stereo_pair_video on small scenes: the AVI as ffprobe and ffmpeg see it, the decoded views
against stereo_side_by_side's halves, a walk of the whole RIFF structure, the frame hook (an
inverting hook, a hook that records its arguments, failing and refused hooks) and the
refused arguments."""

import json
import os
import struct
import subprocess
import sys
import unittest

import numpy as np
import tifffile

from stereo_support import Scene, psnr, read_tiff
from suite_test import SuiteCase, run, tool

USAGE = "usage : stereo_pair_video angle quality FPS AVI {TIFF hook}"

INVERT_HOOK = """
import sys, numpy, tifffile
image = tifffile.imread(sys.argv[1])
tifffile.imwrite(sys.argv[1], 255 - image, photometric="rgb", metadata=None)
"""

RECORD_HOOK = """
import json, sys, tifffile
with tifffile.TiffFile(sys.argv[2]) as tif:
    page = tif.pages[0]
    seen = [list(page.shape), page.description]
with open(sys.argv[1], "a") as log:
    log.write(json.dumps([sys.argv[2:], seen]) + "\\n")
"""

SHRINK_HOOK = """
import sys, tifffile
tifffile.imwrite(sys.argv[1], tifffile.imread(sys.argv[1])[1:], photometric="rgb", metadata=None)
"""


def decode_stream(path, stream, width, height):
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-map", f"0:{stream}", "-f",
                          "rawvideo", "-pix_fmt", "rgb24", "-"], stdout=subprocess.PIPE,
                         check=True).stdout
    return np.frombuffer(raw, np.uint8).reshape(-1, height, width, 3)


def u32(data, at):
    return struct.unpack_from("<I", data, at)[0]


class PairVideo(SuiteCase):
    def setUp(self):
        super().setUp()
        scene = Scene(128)
        self.listing = "".join(scene.write(self.dir, az, stem=f"f{i}", name=("128", str(az), "0"))
                               for i, az in enumerate((20, 35, 50)))
        self.avi = self.path("out.avi")

    def script(self, name, text):
        path = self.path(name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def video(self, *extra, angle=6, quality=90, fps=25, env=None):
        return run("stereo_pair_video", angle, quality, fps, self.avi, *extra, input=self.listing,
                   env=env)

    def halves(self, angle=6):
        pattern = self.path("sbs%d.tif")
        self.assertOk(run("stereo_side_by_side", angle, pattern, input=self.listing))
        pairs = [read_tiff(pattern % i) for i in range(3)]
        w = pairs[0].shape[1] // 2
        return [p[:, :w] for p in pairs], [p[:, w:] for p in pairs]

    def test_ffprobe_and_ffmpeg_see_two_mjpeg_streams_of_the_side_by_side_views(self):
        self.assertOk(self.video())
        left, right = self.halves()
        h, w = left[0].shape[:2]
        probe = json.loads(tool("ffprobe", "-v", "error", "-count_frames", "-show_streams",
                                "-of", "json", self.avi).text)["streams"]
        self.assertEqual(len(probe), 2)
        for s in probe:
            self.assertEqual((s["codec_name"], s["width"], s["height"]), ("mjpeg", w, h))
            self.assertEqual((s["r_frame_rate"], int(s["nb_read_frames"])), ("25/1", 3))
        for stream, views in ((0, left), (1, right)):
            decoded = decode_stream(self.avi, stream, w, h)
            self.assertEqual(len(decoded), 3)
            for ours, view in zip(decoded, views):
                self.assertGreaterEqual(psnr(ours, view), 30)

    def test_the_riff_structure_holds_every_size_and_index_entry(self):
        for fps, timing in [(25, (40000, 40000, 1000000)), (0.5, (2000000, 1000000, 500000))]:
            self.assertOk(self.video(fps=fps))
            with open(self.avi, "rb") as f:
                data = f.read()
            n = 3
            h, w = self.halves()[0][0].shape[:2]
            self.assertEqual(data[0:4] + data[8:12] + data[12:16] + data[20:24],
                             b"RIFFAVI LISThdrl")
            self.assertEqual(u32(data, 4), len(data) - 8)
            self.assertEqual([u32(data, o) for o in (16, 28, 32, 44, 48, 56, 60, 64, 68)],
                             [316, 56, timing[0], 16, 2 * n, 2, 3 * w * h, w, h])
            for o in (88, 212):
                self.assertEqual(data[o:o + 4] + data[o + 8:o + 28], b"LISTstrlstrh" +
                                 struct.pack("<I", 56) + b"vidsmjpg")
                self.assertEqual((u32(data, o + 40), u32(data, o + 44)), timing[1:])
                self.assertEqual(u32(data, o + 52), n)
                self.assertEqual(struct.unpack_from("<HH", data, o + 72), (w, h))
                self.assertEqual(data[o + 100:o + 104], b"MJPG")
            self.assertEqual(data[88:212], data[212:336])
            self.assertEqual(data[336:340] + data[344:348], b"LISTmovi")
            at, chunks = 348, []
            while data[at:at + 4] != b"idx1":
                cid, size = data[at:at + 4], u32(data, at + 4)
                body = data[at + 8:at + 8 + size]
                self.assertEqual(size % 4, 0)
                self.assertEqual(body[:12], b"\xff\xd8\xff\xe0\x00\x10AVI1\x00\x00")
                padded, unpadded = struct.unpack_from(">II", body, 12)
                self.assertEqual(padded, size)
                self.assertTrue(size - 4 < unpadded <= size)
                self.assertEqual(body[unpadded - 2:unpadded], b"\xff\xd9")
                self.assertEqual(body[20:28], b"\xff\xdd\x00\x04\x00\x00\xff\xdb")
                q = struct.unpack_from(">H", body, 28)[0] - 2
                self.assertEqual(q, 130, "two quantisation tables in one segment")
                self.assertEqual(body[30 + q:32 + q], b"\xff\xc0", "the frame header follows")
                self.assertNotIn(b"\xff\xc4", body[:30 + q + 20], "no Huffman tables")
                chunks.append((cid, at - 344, size))
                at += 8 + size
            self.assertEqual(u32(data, 340), at - 344)
            self.assertEqual([c[0] for c in chunks], [b"00dc", b"01dc"] * n)
            self.assertEqual(u32(data, at + 4), 32 * n)
            self.assertEqual(len(data), at + 8 + 32 * n)
            for k, (cid, offset, size) in enumerate(chunks):
                entry = struct.unpack_from("<4sIII", data, at + 8 + 16 * k)
                self.assertEqual(entry, (cid, 16, offset, size))

    def test_16_bit_frames_are_scaled_to_the_same_video_as_8_bit_ones(self):
        self.assertOk(self.video())
        with open(self.avi, "rb") as f:
            eight = f.read()
        for i in range(3):
            frame = self.path(f"f{i}_frame.tif")
            tifffile.imwrite(frame, read_tiff(frame).astype(np.uint16) * 257, photometric="rgb",
                             metadata=None)
        self.assertOk(self.video())
        with open(self.avi, "rb") as f:
            self.assertEqual(f.read(), eight)

    def test_an_inverting_hook_inverts_the_video(self):
        hook = self.script("invert.py", INVERT_HOOK)
        self.assertOk(self.video(self.path("hook.tif"), sys.executable, hook))
        left, right = self.halves()
        h, w = left[0].shape[:2]
        for stream, views in ((0, left), (1, right)):
            for ours, view in zip(decode_stream(self.avi, stream, w, h), views):
                self.assertGreaterEqual(psnr(ours, 255 - view), 30)
        self.assertFalse(os.path.exists(self.path("hook.tif")), "the hook image is deleted")

    def test_a_hook_sees_its_arguments_intact(self):
        names = ["it's", '"q"', "$(touch${IFS}PWNED)", "`touch${IFS}PWNED2`;"]
        self.listing = self.listing.replace("\t128\t20\t0\t", "\t" + "\t".join(names[:3]) + "\t")
        self.listing = self.listing.replace("\t128\t35\t0\t", "\t" + names[3] + "\t")
        for i in range(3):
            frame = self.path(f"f{i}_frame.tif")
            tifffile.imwrite(frame, read_tiff(frame), photometric="rgb", metadata=None,
                             description=f"frame {i}")
        log = self.path("log.json")
        hook_tiff = self.path("hook view 'q' $(touch PWNED3).tif")
        hook = self.script("record.py", RECORD_HOOK)
        self.assertOk(self.video(hook_tiff, sys.executable, hook, log))
        h, w = self.halves()[0][0].shape[:2]
        with open(log) as f:
            calls = [json.loads(line) for line in f]
        expected_names = [names[:3], [names[3]], ["128", "50", "0"]]
        self.assertEqual([c[0] for c in calls],
                         [[hook_tiff, str(i), str(eye)] + expected_names[i]
                          for i in range(3) for eye in (0, 1)])
        self.assertEqual([c[1] for c in calls],
                         [[[h, w, 3], f"frame {i}"] for i in range(3) for eye in (0, 1)])
        self.assertFalse([n for n in os.listdir(self.dir) if "PWNED" in n and "hook" not in n])
        self.assertFalse(os.path.exists(hook_tiff))

    def test_failing_and_refused_hooks(self):
        frame = self.path("f1_frame.tif")
        with open(frame, "rb") as f:
            frame_bytes = f.read()
        shrink = self.script("shrink.py", SHRINK_HOOK)
        cases = [
            ((self.path("h.tif"), "false"), "hook command execution error."),
            ((self.path("h.tif"), "exit", "3"), "hook command execution error."),
            ((self.path("h.tif"), sys.executable, shrink), "hook image size not match."),
            ((self.avi, "true"), "bad hook TIFF path."),
            ((frame, "true"), "bad hook TIFF path."),
            ((self.path(".", "f2_z.tif"), "true"), "bad hook TIFF path."),
        ]
        for extra, message in cases:
            with self.subTest(extra[0]):
                self.assertFails(self.video(*extra), message)
                self.assertFalse(os.path.exists(self.avi), "no AVI is left")
        with open(frame, "rb") as f:
            self.assertEqual(f.read(), frame_bytes)

    def test_refused_arguments(self):
        self.assertUsage("stereo_pair_video", USAGE, "6", "90", "25")
        self.assertUsage("stereo_pair_video", USAGE, "6", "90", "25", self.avi, "h.tif")
        cases = [
            (dict(angle=90), "bad angle."), (dict(angle=-90), "bad angle."),
            (dict(angle="nan"), "bad angle."),
            (dict(quality=0), "bad quality."), (dict(quality=101), "bad quality."),
            (dict(fps=0.0004), "bad frame per second (FPS)."),
            (dict(fps="nan"), "bad frame per second (FPS)."),
            (dict(fps=1e9), "bad frame per second (FPS)."),
        ]
        for kwargs, message in cases:
            with self.subTest(**{k: str(v) for k, v in kwargs.items()}):
                self.assertFails(self.video(**kwargs), message)
        self.assertFails(self.video(env={"BEV_BC": "1,2"}), "bad value in BEV_BC.")
        self.assertFails(run("stereo_pair_video", 6, 90, 25, self.path("no", "x.avi"),
                             input=self.listing), "AVI file not open.")
        self.assertFalse(os.path.exists(self.avi))

    def test_a_full_device_is_reported(self):
        r = run("stereo_pair_video", 6, 90, 25, "/dev/full", input=self.listing)
        self.assertFails(r, "/dev/full : file not stored.")


if __name__ == "__main__":
    unittest.main()
