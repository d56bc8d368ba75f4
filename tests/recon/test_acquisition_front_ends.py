"""The acquisition front ends pim_ang and cam_half_turn_pick: the directory scan and its
messages, the run log rules that choose the images, the program they start (a stand-in that
records its arguments, or the real one) and the exit status they end with."""

import json
import os
import subprocess
import unittest

from suite_test import Result, SuiteCase, program, run, write_cam

STAND_IN = """#!/usr/bin/python3
import json, os, sys
with open(os.environ["RECORD"], "a") as f:
    f.write(json.dumps([os.path.basename(sys.argv[0])] + sys.argv[1:]) + "\\n")
if os.environ.get("SIGNAL"):
    os.kill(os.getpid(), int(os.environ["SIGNAL"]))
sys.exit(int(os.environ.get("STATUS", "0")))
"""


class FrontEnd(SuiteCase):
    def setUp(self):
        super().setUp()
        self.fake_bin = self.path("fake bin")
        os.mkdir(self.fake_bin)
        for name in ("cam_trio_pim", "cam_trio_xim", "cam_half_turn_offset"):
            path = os.path.join(self.fake_bin, name)
            with open(path, "w") as f:
                f.write(STAND_IN)
            os.chmod(path, 0o755)
        self.record = self.path("record.txt")

    def acquisition(self, name, entries, log):
        """A directory with small camera images under the given entry names and a run log."""
        directory = self.path(name)
        os.makedirs(directory, exist_ok=True)
        for k, entry in enumerate(entries):
            write_cam(os.path.join(directory, entry), 3, 2, [k] * 6)
        if log is not None:
            with open(os.path.join(directory, "output.log"), "w") as f:
                f.write("".join(line + "\n" for line in log))
        return directory

    def start(self, name, *args, argv0=None, real=False, **env):
        """Runs a front end (under another invocation name when argv0 is given), with the
        stand-ins first on PATH, or with the real programs."""
        full_env = dict(os.environ)
        search = os.path.dirname(program(name)) if real else self.fake_bin
        full_env.update(PATH=search + os.pathsep + full_env.get("PATH", ""), RECORD=self.record)
        full_env.update(env)
        completed = subprocess.run([argv0 or program(name)] + [str(a) for a in args],
                                   executable=program(name), stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, env=full_env, cwd=self.dir, timeout=300)
        return Result(completed)

    def started(self):
        if not os.path.exists(self.record):
            return []
        with open(self.record) as f:
            return [json.loads(line) for line in f]


RAW = ["q%d.img" % n for n in range(8)]


class PimAng(FrontEnd):
    LOG = [
        "0 10.0 0.0 0",        # flat at t = 10
        "1 20.0 44.5 1",       # sample 44.5 at t = 20
        "2 30.0 45.5 1",       # sample 45.5 at t = 30
        "3 25.0 open 0",       # flat at t = 25; its angle text is not a number and need not be
        "4 40.0 47.1abc 1",    # reads as 47.1
        "5 41.0 abc 1",        # not a number: skipped
        "6 21.0 45 2",         # kind 2: skipped
        "9 22.0 45 1",         # no image 9: skipped
        "7 12.0",              # does not scan: skipped
        "8 18.0 45 1",         # image 8 is missing from the directory: skipped
        "7 35.0 0.0 0 trailing words",  # flat at t = 35
    ]

    def test_choice(self):
        directory = self.acquisition("run", ["d.img"] + RAW, self.LOG)
        cases = (("45", "q3.img", "q1.img", "44.5"),    # 44.5 and 45.5 tie: the earlier line
                 ("47", "q7.img", "q4.img", "47.1abc"),
                 ("100", "q7.img", "q4.img", "47.1abc"),
                 ("-1e3", "q3.img", "q1.img", "44.5"),
                 ("45.4", "q3.img", "q2.img", "45.5"))  # t = 30: flats at 25 and 35 tie
        for angle, flat, sample, text in cases:
            with self.subTest(angle):
                result = self.start("pim_ang", directory, angle)
                self.assertEqual(result.status, 0, result)
                self.assertEqual(result.err, "d.img = %s/d.img\ni.img = %s/%s\nt.img = %s/%s at angle = %s\n"
                                 % (directory, directory, flat, directory, sample, text))
        self.assertEqual(self.started(), [])

    def test_started_with_intact_arguments_and_its_status(self):
        # Names with blanks and shell syntax are handed over as they are and run nothing else.
        directory = self.acquisition("run 1; touch INJECTED", ["D.IMG", "Dark.img", "q0.img",
                                                               "q5;touch X;.img"],
                                     ["0 1 0 0", "5 2 90 1"])
        result = self.start("pim_ang", directory, "90", "0", "0.01", "8", "out $(touch Y).tif", STATUS="7")
        self.assertEqual(result.status, 7, result)
        self.assertEqual(self.started(), [[
            "cam_trio_pim", directory + "/D.IMG", directory + "/q0.img", directory + "/q5;touch X;.img",
            "0", "0.01", "8", "out $(touch Y).tif"]])
        for stray in ("X", "Y", "INJECTED"):
            self.assertFalse(os.path.exists(self.path(stray)))
        self.assertEqual(self.start("pim_ang", directory, "90", "8", "p.tif", SIGNAL="9").status, 137)
        self.assertEqual(self.started()[-1][-2:], ["8", "p.tif"])

    def test_start_names(self):
        directory = self.acquisition("run", ["d.img", "q0.img", "q1.img"], ["0 1 0 0", "1 2 90 1"])
        # The tag names the program started; only seven characters are checked.
        self.assertEqual(self.start("pim_ang", directory, "0", "8", "p.tif", argv0="/x/xim_ang").status, 0)
        self.assertEqual(self.started()[-1][0], "cam_trio_xim")
        self.assertEqual(self.start("pim_ang", directory, "0", "8", "p.tif", argv0="pim_ANGLE").status, 0)
        self.assertEqual(self.started()[-1][0], "cam_trio_pim")
        self.assertEqual(self.start("pim_ang", directory, "0", "8", "p.tif", argv0="a/b\\pim_ang").status, 0)
        # A program that cannot be started: the status a shell gives it.
        self.assertEqual(self.start("pim_ang", directory, "0", "8", "p.tif", argv0="zim_ang").status, 127)
        for argv0, shown in (("pim_an", "pim_an"), ("/usr/bin/pim-ang", "pim-ang"), ("x\\y/pim_ang", "y/pim_ang"),
                             ("pimang", "pimang")):
            with self.subTest(argv0):
                self.assertFails(self.start("pim_ang", argv0=argv0), shown + " : unknown command.")
        for args in ((directory,), (directory, "0", "8"), (directory, "0", "1", "2", "3", "4", "5")):
            self.assertFails(self.start("pim_ang", *args, argv0="xim_ang"),
                             "usage : xim_ang directory angle {{base step} BPS xim.tif}")

    def test_runs_the_projection_program(self):
        directory = self.path("acq")
        os.mkdir(directory)
        write_cam(os.path.join(directory, "dark.img"), 4, 2, [100] * 8)
        write_cam(os.path.join(directory, "q0.img"), 4, 2, [5000, 6000, 7000, 8000] * 2)
        write_cam(os.path.join(directory, "q1.img"), 4, 2, [900, 2000, 3000, 4000, 5000, 50, 2500, 7000])
        with open(os.path.join(directory, "output.log"), "w") as f:
            f.write("0 0 0 0\n1 1 12.5 1\n")
        result = self.start("pim_ang", directory, "10", "8", self.path("p.tif"), real=True)
        direct = run("cam_trio_pim", directory + "/dark.img", directory + "/q0.img",
                     directory + "/q1.img", "8", self.path("direct.tif"))
        self.assertEqual((result.status, result.out), (0, direct.out))
        with open(self.path("p.tif"), "rb") as a, open(self.path("direct.tif"), "rb") as b:
            self.assertEqual(a.read(), b.read())
        # The started program's failure is passed on.
        result = self.start("pim_ang", directory, "10", "0", "-1", "8", self.path("p.tif"), real=True)
        self.assertEqual(result.status, 1)
        self.assertTrue(result.err.endswith("\nbad value step.\n"), result.err)


class HalfTurnPick(FrontEnd):
    def test_choice_and_row_range(self):
        log = ["0 100 0 0", "1 110 0.0 1", "2 120 -0.0 1", "3 130 90 1", "4 140 180 1",
               "5 150 180.0 1", "6 145 x 0"]
        directory = self.acquisition("run", ["D.IMG", "Dark.img"] + RAW, log)
        result = self.start("cam_half_turn_pick", directory, "3", "9", STATUS="4")
        self.assertEqual(result.status, 4, result)
        d = directory + "/D.IMG"
        expected = ("D000 = {d}\nI000 = {r}/q0.img\nT000 = {r}/q1.img at angle = 0.0\n"
                    "D180 = {d}\nI180 = {r}/q6.img\nT180 = {r}/q4.img at angle = 180\n").format(d=d, r=directory)
        self.assertEqual(result.err, expected)
        self.assertEqual(self.started(), [["cam_half_turn_offset", d, directory + "/q0.img",
                                           directory + "/q1.img", d, directory + "/q6.img",
                                           directory + "/q4.img", "3", "9"]])
        self.assertEqual(self.start("cam_half_turn_pick", directory).status, 0)
        self.assertEqual(len(self.started()[-1]), 7)

    def test_no_pair(self):
        cases = (["0 1 0 0", "1 2 45 1", "2 3 45.0 1"],  # one angle only
                 ["0 1 0 0", "1 2 45 1"],                 # one sample
                 ["1 2 0 1", "2 3 180 1"],                # no flat
                 ["0 1 0 0", "1 2 0 1", "1 3 180 1"])     # both ends are one image
        for log in cases:
            with self.subTest(log):
                directory = self.acquisition("run", ["d.img", "q0.img", "q1.img", "q2.img"], log)
                self.assertFails(self.start("cam_half_turn_pick", directory), "no I0- and/or I-image file.")
        self.assertEqual(self.started(), [])

    def test_scan_failures(self):
        absent = self.path("absent")
        self.assertFails(self.start("cam_half_turn_pick", absent), absent + "/ : directory not open.")
        self.assertFails(self.start("cam_half_turn_pick", ""), "/ : directory not open.")
        log = ["0 1 0 0", "1 2 0 1", "2 3 180 1"]
        base = ["d.img", "q0.img", "q1.img", "q2.img"]
        cases = (
            (base + ["OUTPUT.LOG"], "output.log", "duplicated file."),
            (base + ["D.IMG"], "d.img", "duplicated file."),
            (["dark.img", "DARK.IMG"] + base[1:], "dark.img", "duplicated file."),
            (base[1:], "dark.img", "dark-image file not found."),
            (["d.img", "q.img", "q-1.img", "q1.tif", "p1.img"], "q[0-9]*[0-9].img",
             "I0- and/or I-image file not found."),
            (base + ["q01.img"], "q1.img", "duplicated sequence number."),
            (base + ["q99999999999999999999999.img"], "q99999999999999999999999.img", "bad sequence number."),
        )
        for k, (entries, shown, message) in enumerate(cases):
            with self.subTest(message=message, shown=shown):
                directory = self.acquisition("case%d" % k, entries, log)
                self.assertFails(self.start("cam_half_turn_pick", directory), "%s/%s : %s" % (directory, shown, message))
        directory = self.acquisition("nolog", base, None)
        self.assertFails(self.start("cam_half_turn_pick", directory), directory + "/output.log : log file not found.")
        os.symlink(self.path("nowhere"), os.path.join(directory, "output.log"))
        self.assertFails(self.start("cam_half_turn_pick", directory), directory + "/output.log : file not found.")
        for args in ((), ("a", "1"), ("a", "1", "2", "3")):
            self.assertFails(self.start("cam_half_turn_pick", *args), "usage : cam_half_turn_pick directory {z1 z2}")

    def test_large_sequence_numbers_cost_no_array(self):
        # A stray name with a number near 2^40 sets the count; the images in use are found.
        directory = self.acquisition("run", ["d.img", "q0.img", "q1.img", "q2.img", "q1099511627776.img"],
                                     ["0 1 0 0", "1 2 0 1", "2 3 180 1", "1099511627776 4 90 1"])
        result = self.start("cam_half_turn_pick", directory)
        self.assertEqual(result.status, 0, result)
        self.assertEqual(self.started()[-1][-1], directory + "/q2.img")

    def test_runs_the_offset_search(self):
        directory = self.path("acq")
        os.mkdir(directory)
        row = [500, 900, 1400, 2000, 3000, 4100, 5000]
        write_cam(os.path.join(directory, "d.img"), 7, 2, [100] * 14)
        write_cam(os.path.join(directory, "q0.img"), 7, 2, [20000] * 14)
        write_cam(os.path.join(directory, "q1.img"), 7, 2, row + row[1:] + [400])
        write_cam(os.path.join(directory, "q2.img"), 7, 2, row[::-1] + row[::-1])
        with open(os.path.join(directory, "output.log"), "w") as f:
            f.write("0 0 0 0\n1 1 0 1\n2 2 180 1\n")
        result = self.start("cam_half_turn_pick", directory, "0", "1", real=True)
        paths = [directory + "/" + n for n in ("d.img", "q0.img", "q1.img", "d.img", "q0.img", "q2.img")]
        direct = run("cam_half_turn_offset", *paths, "0", "1")
        self.assertEqual((result.status, result.out), (0, direct.out))
        self.assertEqual(result.out.splitlines()[1].split(b"\t")[:2], [b"0", b"-3"])
        result = self.start("cam_half_turn_pick", directory, "1", "1", real=True)
        self.assertEqual(result.status, 1)
        self.assertTrue(result.err.endswith("\nbad slice range.\n"), result.err)


if __name__ == "__main__":
    unittest.main()
