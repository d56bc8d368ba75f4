"""series_misfit: the RMS difference of two number series for every shift in a range."""

import unittest

import numpy as np

from suite_test import SuiteCase, run

USAGE = "usage : series_misfit data1 data2 {D1 D2}"


def expected_lines(a, b, shifts):
    lines = []
    for d in shifts:
        s1, s2 = max(0, d), max(0, -d)
        n = min(len(a), len(b) + d) - s1
        diff = np.array(a[s1:s1 + n]) - np.array(b[s2:s2 + n])
        lines.append("%d\t%f" % (d, np.sqrt(np.mean(diff ** 2))))
    return lines


class SeriesMisfit(SuiteCase):
    def series(self, name, values, text=None):
        path = self.path(name)
        with open(path, "w") as f:
            f.write(text if text is not None else "%d\n%s\n" % (len(values), " ".join(map(repr, values))))
        return path

    def test_shift_ranges(self):
        rng = np.random.default_rng(2)
        a = [float(v) for v in rng.uniform(-3, 3, 7)]
        b = [float(v) for v in rng.uniform(-3, 3, 4)]
        p1, p2 = self.series("a", a), self.series("b", b)
        cases = [((), range(-3, 7)), ((0, 0), [0]), ((-3, -1), range(-3, 0)), ((2, 6), range(2, 7))]
        for extra, shifts in cases:
            with self.subTest(extra=extra):
                result = self.assertOk(run("series_misfit", p1, p2, *extra))
                self.assertEqual(result.text.splitlines(), expected_lines(a, b, shifts))

    def test_small_examples(self):
        equal = self.series("e", [1.5, 2, -3, 4, 0.25])
        result = self.assertOk(run("series_misfit", equal, equal))
        self.assertEqual([l.split("\t")[0] for l in result.text.splitlines()], [str(d) for d in range(-4, 5)])
        self.assertIn("0\t0.000000", result.text.splitlines())
        one = self.series("one", None, "4 1 2 3 4")
        two = self.series("two", None, "2\n2\r\n3 trailing words are not read")
        lines = self.assertOk(run("series_misfit", one, two)).text.splitlines()
        self.assertEqual(lines[1:3], ["0\t1.000000", "1\t0.000000"])
        # Both series from the standard input, series 1 first.
        both = run("series_misfit", "-", "-anything", input="4 1 2 3 4 2 2 3")
        self.assertEqual(self.assertOk(both).text.splitlines(), lines)

    def test_failures(self):
        good = self.series("good", [1, 2, 3])
        cases = [
            ((self.path("absent"), good), self.path("absent") + " : file not found."),
            ((good, self.series("word", None, "three 1 2 3")), self.path("word") + " : bad number of data."),
            ((self.series("empty", None, ""), good), self.path("empty") + " : bad number of data."),
            ((good, self.series("zero", None, "0\n")), self.path("zero") + " : bad number of data."),
            ((self.series("neg", None, "-2 1 2"), good), self.path("neg") + " : data memory allocation error."),
            ((good, self.series("short", None, "3 1 2")), self.path("short") + " : data read error."),
            ((good, self.series("text", None, "3 1 x 2")), self.path("text") + " : data read error."),
            ((good, self.series("nan", None, "2 1 nan")), self.path("nan") + " : data read error."),
            ((good, self.series("huge", None, "99999999999 1 2")), self.path("huge") + " : data read error."),
            ((good, good, -3, 0), "bad range of distance."),
            ((good, good, 0, 3), "bad range of distance."),
            ((good, good, 1, 0), "bad range of distance."),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                self.assertFails(run("series_misfit", *args), message)
        self.assertFails(run("series_misfit", "-", good, input="x"), "- : bad number of data.")
        for args in ((), (good,), (good, good, 0)):
            self.assertUsage("series_misfit", USAGE, *args)


if __name__ == "__main__":
    unittest.main()
