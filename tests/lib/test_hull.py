"""The convex hull and its predicates against independent computations: exact Python integer
determinants, a brute-force expansion of the symbolic perturbation, and qconvex (qhull) for
volumes and extreme points."""

import collections
import itertools
import random
import subprocess
import unittest

import numpy as np

from suite_test import run

INT_MIN, INT_MAX = -2**31, 2**31 - 1


# Predicates -----------------------------------------------------------------------------

def det(m):
    if len(m) == 1:
        return m[0][0]
    return sum((-1) ** j * m[0][j] * det([r[:j] + r[j + 1:] for r in m[1:]])
               for j in range(len(m)) if m[0][j])


def perturbed_sign(points, names, axes):
    """Sign of det [p | 1] over the rows when coordinate c of the point of name rank k moves by
    e^(2^(c N + k)): the non-zero coefficient of the heaviest monomial in e, found by expanding
    the determinant over every set of moved entries (one per row and column)."""
    rank = {n: i for i, n in enumerate(sorted(names))}
    big = len(names) + 1
    best = None
    k = len(points)
    for size in range(axes + 1):
        for rows in itertools.combinations(range(k), size):
            for cols in itertools.permutations(range(axes), size):
                weight = sum(2 ** (c * big + rank[names[r]]) for r, c in zip(rows, cols))
                m = [list(p) + [1] for p in points]
                for r, c in zip(rows, cols):
                    m[r] = [0] * (axes + 1)
                    m[r][c] = 1
                value = det(m)
                if value and (best is None or weight < best[0]):
                    best = (weight, value)
    return 1 if best[1] > 0 else -1


def det3_of_differences(p):
    a, b, c = ([p[i][j] - p[0][j] for j in range(3)] for i in (1, 2, 3))
    return det([a, b, c])


def orient_cases(lines):
    result = run("hull_probe", "orient", input="\n".join(lines) + "\n")
    assert result.status == 0, repr(result)
    return result.text.split()


def tetra_line(p, names):
    return "t " + " ".join("%d %d %d" % tuple(q) for q in p) + " " + " ".join(map(str, names))


def sos_line(p, names):
    return "s " + " ".join("%d %d" % tuple(q) for q in p) + " " + " ".join(map(str, names))


def coplanar_quadruple(rng, span):
    """Four distinct points on one plane, spread over +-span (exactly coplanar)."""
    while True:
        u = [rng.randint(-50, 50) for _ in range(3)]
        v = [rng.randint(-50, 50) for _ in range(3)]
        scale = max(1, span // 200)
        o = [rng.randint(-span // 2, span // 2) for _ in range(3)]
        pts = []
        for _ in range(4):
            s, t = rng.randint(-scale, scale), rng.randint(-scale, scale)
            pts.append([o[j] + s * u[j] + t * v[j] for j in range(3)])
        if all(INT_MIN <= c <= INT_MAX for q in pts for c in q) and len(set(map(tuple, pts))) == 4:
            return pts


class Predicates(unittest.TestCase):
    def check_tetrahedra(self, cases):
        """Each case and the same case with two points exchanged, against the exact sign or,
        where the determinant is zero, the perturbed one."""
        lines = []
        for p, names in cases:
            lines.append(tetra_line(p, names))
            q, m = p[:], names[:]
            q[1], q[3], m[1], m[3] = q[3], q[1], m[3], m[1]
            lines.append(tetra_line(q, m))
        got = orient_cases(lines)
        for i, (p, names) in enumerate(cases):
            d = det3_of_differences(p)
            # det [p | 1] is minus the determinant of the differences.
            expect = (d > 0) - (d < 0) or -perturbed_sign(p, names, 3)
            self.assertEqual(int(got[2 * i]), expect, (p, names))
            self.assertEqual(int(got[2 * i + 1]), -expect, (p, names))

    def test_random_int32_quadruples(self):
        rng = random.Random(11)
        cases = [([[rng.randint(INT_MIN, INT_MAX) for _ in range(3)] for _ in range(4)],
                  rng.sample(range(1000), 4)) for _ in range(300)]
        # Small determinants of large coordinates: one point very near the others' plane.
        for _ in range(100):
            p = coplanar_quadruple(rng, 2**31)
            p[3][rng.randrange(3)] += rng.choice([-1, 1])
            if all(INT_MIN <= c <= INT_MAX for c in p[3]):
                cases.append((p, rng.sample(range(1000), 4)))
        self.check_tetrahedra(cases)

    def test_coplanar_and_coincident_points_take_the_perturbation(self):
        rng = random.Random(12)
        cases = [([[278973588, -696025336, 130086461], [-33141752, -191670022, -85908892],
                   [-77532243, -117541877, -115430556], [-47889235, -167699287, -96044749]],
                  [0, 1, 2, 3])]
        for span in (8, 2**16, 2**31):
            cases += [(coplanar_quadruple(rng, span), rng.sample(range(2**40), 4))
                      for _ in range(40)]
        for p, _ in cases:
            self.assertEqual(det3_of_differences(p), 0)
        # Collinear, coincident and lattice points: every tie-break term gets its turn.
        for _ in range(200):
            cases.append(([[rng.randint(-1, 1) for _ in range(3)] for _ in range(4)],
                          rng.sample(range(50), 4)))
        self.check_tetrahedra(cases)

    def test_unit_tetrahedron_is_positive_whatever_the_names(self):
        p = [[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 1]]
        lines = [tetra_line(p, list(n)) for n in itertools.permutations([5, 9, 2**63, 0])]
        self.assertEqual(set(orient_cases(lines)), {"1"})

    def test_2d_exact_and_perturbed(self):
        rng = random.Random(13)
        exact, perturbed, cases = [], [], []
        for _ in range(300):
            r = rng.choice([1, 2, 2**31])
            p = [[rng.randint(max(-r, INT_MIN), min(r, INT_MAX)) for _ in range(2)]
                 for _ in range(3)]
            if rng.random() < 0.3:  # collinear at large coordinates
                a, b = rng.randint(-2**15, 2**15), rng.randint(-2**15, 2**15)
                t = [rng.randint(-2**15, 2**15) for _ in range(3)]
                p = [[a * s, b * s] for s in t]
            names = rng.sample(range(100), 3)
            cases.append((p, names))
            exact.append("e " + " ".join("%d %d" % tuple(q) for q in p))
            perturbed.append(sos_line(p, names))
            perturbed.append(sos_line([p[1], p[0], p[2]], [names[1], names[0], names[2]]))
        # The int32 limits, collinear and one unit off the line.
        limits = [[[INT_MIN, INT_MIN], [INT_MAX, INT_MAX], [0, 0]],
                  [[INT_MIN, INT_MIN], [INT_MAX, INT_MAX], [0, 1]],
                  [[INT_MIN, INT_MAX], [INT_MAX, INT_MIN], [-1, 0]],
                  [[INT_MIN, INT_MAX], [INT_MAX, INT_MIN], [0, 0]]]
        got_limits = orient_cases(["e " + " ".join("%d %d" % tuple(q) for q in p) for p in limits])
        self.assertEqual(got_limits, ["0", "1", "0", "1"])
        got_exact = orient_cases(exact)
        got_perturbed = orient_cases(perturbed)
        for i, (p, names) in enumerate(cases):
            d = det([[q[0], q[1], 1] for q in p])
            self.assertEqual(int(got_exact[i]), (d > 0) - (d < 0))
            expect = (d > 0) - (d < 0) or perturbed_sign(p, names, 2)
            self.assertEqual(int(got_perturbed[2 * i]), expect, (p, names))
            self.assertEqual(int(got_perturbed[2 * i + 1]), -expect, (p, names))

    def test_3d_determinant_of_raw_coordinates(self):
        rng = random.Random(14)
        rows = [[[rng.choice([INT_MIN, INT_MAX, rng.randint(INT_MIN, INT_MAX)])
                  for _ in range(3)] for _ in range(3)] for _ in range(100)]
        got = orient_cases(["d " + " ".join("%d %d %d" % tuple(r) for r in m) for m in rows])
        self.assertEqual([int(g) for g in got], [det(m) for m in rows])


# Hulls ----------------------------------------------------------------------------------

def ch3d(points, names=None, capacity=None):
    """Runs the hull; returns (hull vertex count, hull face count, listed vertices, listed
    faces) or the failing Result."""
    capacity = capacity or max(len(points), 4)
    if names is None:
        text = "".join("%d %d %d\n" % tuple(p) for p in points)
    else:
        text = "".join("%d %d %d %d\n" % (tuple(p) + (n,)) for p, n in zip(points, names))
    result = run("hull_probe", "hull", capacity, 0 if names is None else 1, input=text)
    if result.status != 0:
        return result
    lines = result.text.splitlines()
    hv, he, hf, lv, le, lf = map(int, lines[0].split())
    vertices = [int(v) for v in lines[1:1 + lv]]
    faces = [tuple(map(int, l.split())) for l in lines[1 + lv:1 + lv + lf]]
    assert len(faces) == lf and he <= le
    return hv, hf, vertices, faces


def qconvex(points, options):
    dim = len(points[0])
    text = "%d\n%d\n" % (dim, len(points)) + "".join(" ".join(map(str, p)) + "\n" for p in points)
    out = subprocess.run(["qconvex"] + options, input=text.encode(), capture_output=True,
                         check=True).stdout.decode().split("\n")
    return out


def extreme_points(points):
    out = qconvex(points, ["Fx"])
    return sorted(int(v) for v in out[1:1 + int(out[0])])


def sub(a, b):
    return [a[i] - b[i] for i in range(3)]


def cross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


def dot(a, b):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


class Hulls(unittest.TestCase):
    def check_hull(self, points, names=None):
        """The structure and exactness checks every hull must pass; returns the hull and six
        times its volume."""
        result = ch3d(points, names)
        self.assertIsInstance(result, tuple, repr(result))
        hv, hf, vertices, faces = result
        # A closed surface: every directed edge once each way, 2V - 4 triangles.
        edges = collections.Counter((f[i], f[(i + 1) % 3]) for f in faces for i in range(3))
        for (a, b), count in edges.items():
            self.assertEqual((count, edges[(b, a)]), (1, 1))
        self.assertEqual(len(faces), 2 * len(vertices) - 4)
        # Faces of non-zero area first, every point on or behind each of them.
        volume6 = 0
        for a, b, c in faces[:hf]:
            normal = cross(sub(points[b], points[a]), sub(points[c], points[a]))
            self.assertNotEqual(normal, [0, 0, 0])
            offset = dot(normal, points[a])
            self.assertLessEqual(max(dot(normal, q) for q in points), offset)
            volume6 += dot(points[a], cross(points[b], points[c]))
        for a, b, c in faces[hf:]:
            self.assertEqual(cross(sub(points[b], points[a]), sub(points[c], points[a])), [0, 0, 0])
        self.assertEqual(vertices[:hv], sorted(set(v for f in faces[:hf] for v in f)))
        return hv, hf, vertices, faces, volume6

    def check_against_qconvex(self, points, names=None):
        hv, hf, vertices, faces, volume6 = self.check_hull(points, names)
        self.assertAlmostEqual(volume6 / 6, float(qconvex(points, ["FS"])[1].split()[2]),
                               delta=1e-9 * abs(volume6))
        # Our vertices are boundary points; the extreme ones among them are qhull's (as
        # coordinates: of coincident points either may be taken).
        ours = [points[v] for v in vertices[:hv]]
        self.assertEqual(sorted(ours[i] for i in extreme_points(ours)),
                         sorted(points[i] for i in extreme_points(points)))

    def test_random_lattice_duplicate_and_large_sets(self):
        rng = random.Random(21)
        sets = []
        for n, r in ((4, 10), (6, 10), (7, 1000), (9, 2**31), (50, 1000), (500, 10**6),
                     (3000, 2**31)):
            sets.append([[rng.randint(-r, min(r, INT_MAX)) for _ in range(3)] for _ in range(n)])
        for k, n in ((2, 40), (3, 60), (4, 200), (8, 300)):
            sets.append([[rng.randrange(k) for _ in range(3)] for _ in range(n)])
        base = [[rng.randint(-5, 5) for _ in range(3)] for _ in range(12)]
        sets.append([list(rng.choice(base)) for _ in range(60)])
        sets.append([[rng.choice([INT_MIN, INT_MAX]) for _ in range(3)] for _ in range(40)])
        sphere = [p for p in itertools.product(range(-12, 13), repeat=3)
                  if 11**2 <= sum(c * c for c in p) <= 12**2]
        rng.shuffle(sphere)
        sets.append(sphere)
        for points in sets:
            if len({tuple(p) for p in points}) < 4:
                continue
            with self.subTest(n=len(points), first=points[0]):
                self.check_against_qconvex(points)
        # Named points: the names fix the perturbation, not the hull.
        points = [[rng.randrange(3) for _ in range(3)] for _ in range(80)]
        names = list({rng.getrandbits(64) for _ in range(80)})
        self.check_against_qconvex(points, names)

    def test_large_sets_sorted_and_merged_on_several_threads(self):
        # Large enough for the radix sort and the threaded merges; coordinates small enough for
        # exact checks in 64-bit numpy arithmetic.
        rng = np.random.default_rng(24)
        for points in (rng.integers(-10**5, 10**5, size=(50000, 3)),
                       rng.integers(0, 10, size=(50000, 3))):
            result = ch3d(points.tolist())
            self.assertIsInstance(result, tuple, repr(result))
            hv, hf, vertices, faces = result
            f = np.array(faces[:hf])
            a, b, c = points[f[:, 0]], points[f[:, 1]], points[f[:, 2]]
            normals = np.cross(b - a, c - a)
            self.assertTrue(np.all(np.any(normals != 0, axis=1)))
            offsets = np.einsum("ij,ij->i", normals, a)
            for i in range(0, len(f), 64):
                self.assertTrue(np.all(points @ normals[i:i + 64].T <= offsets[i:i + 64]))
            edges = collections.Counter((g[i], g[(i + 1) % 3]) for g in faces for i in range(3))
            self.assertTrue(all(n == 1 and edges[(e[1], e[0])] == 1 for e, n in edges.items()))
            volume6 = int(np.einsum("ij,ij->i", a, np.cross(b, c)).sum())
            self.assertAlmostEqual(volume6 / 6, float(qconvex(points.tolist(), ["FS"])[1].split()[2]),
                                   delta=1e-9 * volume6)
            ours = points[vertices[:hv]].tolist()
            self.assertEqual(sorted(ours[i] for i in extreme_points(ours)),
                             sorted(points[i].tolist() for i in extreme_points(points.tolist())))

    def test_planar_sets_cover_the_polygon_from_both_sides(self):
        rng = random.Random(22)
        for n, span in ((4, 10), (30, 3), (200, 1000), (100, 2**20)):
            uv = [(rng.randint(-span, span), rng.randint(-span, span)) for _ in range(n)]
            points = [[u + 2 * v, 3 * u - v, u + v] for u, v in uv]
            hv, hf, vertices, faces, volume6 = self.check_hull(points)
            self.assertEqual(volume6, 0)
            # In the plane's own coordinates the faces of either orientation tile qhull's
            # polygon once (in two dimensions qhull's volume is the area).
            twice = [(uv[b][0] - uv[a][0]) * (uv[c][1] - uv[a][1]) -
                     (uv[b][1] - uv[a][1]) * (uv[c][0] - uv[a][0]) for a, b, c in faces[:hf]]
            area = float(qconvex(uv, ["FS"])[1].split()[2])
            self.assertAlmostEqual(sum(t for t in twice if t > 0) / 2, area, delta=1e-9 * area)
            self.assertAlmostEqual(-sum(t for t in twice if t < 0) / 2, area, delta=1e-9 * area)
            ours = [uv[v] for v in vertices[:hv]]
            self.assertEqual(sorted(ours[i] for i in extreme_points(ours)),
                             sorted(uv[i] for i in extreme_points(uv)))

    def test_collinear_points_give_no_face_of_area(self):
        rng = random.Random(23)
        for n in (4, 6, 14, 40):
            for step in ([1, 0, 0], [1, 2, -1], [0, 0, 3]):
                ts = [rng.randint(-10, 10) for _ in range(n)]
                points = [[t * step[0], t * step[1] + 1, t * step[2]] for t in ts]
                if len(set(ts)) < 2:
                    continue
                hv, hf, vertices, faces, volume6 = self.check_hull(points)
                self.assertEqual((hv, hf), (0, 0))
                # Both ends of the segment are among the listed vertices.
                listed = {ts[v] for v in vertices}
                self.assertTrue(min(ts) in listed and max(ts) in listed)


if __name__ == "__main__":
    unittest.main()
