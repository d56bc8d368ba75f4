"""command_timer: the elapsed time on standard error and the command's own exit status."""

import re
import unittest

from suite_test import SuiteCase, run

TIME = re.compile(r"^\d+\.\d{7}\n$")


class CommandTimer(SuiteCase):
    def test_status_and_time_line(self):
        for command, status in ((["exit", "3"], 3), (["true"], 0), (["kill", "-9", "$$"], 137),
                                (["no-such-command-here"], 127)):
            with self.subTest(command):
                result = run("command_timer", *command)
                self.assertEqual(result.status, status)
                self.assertRegex(result.err.splitlines(True)[-1], TIME)

    def test_words_are_joined_by_blanks(self):
        result = run("command_timer", "echo", "a  b", "c")
        self.assertEqual(result.text, "a b c\n")
        self.assertRegex(result.err, TIME)
        result = run("command_timer", "sleep 0.2; echo", "done")
        self.assertEqual(result.text, "done\n")
        self.assertGreaterEqual(float(result.err), 0.2)

    def test_usage(self):
        self.assertUsage("command_timer", "usage : command_timer command")


if __name__ == "__main__":
    unittest.main()
