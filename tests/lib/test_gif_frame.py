"""The colour frame writers against a model of the octant reduction written from the rules
(collection order, split order, slot choice, means), with every file also decoded by Pillow,
giftext and gif2rgb: exact palettes up to 256 colours in each writer's order, reduced ones
above, multi-frame animations, and empty frames."""

import math
import os
import resource
import subprocess
import unittest

import numpy as np

from suite_test import SuiteCase, program, run
import suite_gif

WRITERS = ("lut", "rgb", "checked")


def frame_model(frame, writer):
    """The palette (256 (r, g, b)) and the index image the writer must produce for a frame of
    shape (h, w, 3)."""
    pixels = [tuple(int(v) for v in p) for p in frame.reshape(-1, 3)]
    counts = {}
    for p in pixels:
        counts[p] = counts.get(p, 0) + 1
    colours = list(counts)  # first appearance
    if writer == "checked":
        colours.sort(key=lambda c: (c[2] >> 4, c[1] >> 4, c[0] >> 4))  # stable: by chain
        order = (2, 1, 0)
    else:
        order = (0, 1, 2)
    n = len(colours)
    entry_of = {}
    palette = [(0, 0, 0)] * 256
    if n <= 256:
        for i, c in enumerate(colours):
            palette[i] = c
            entry_of[c] = i
    else:
        boxes = [None] * 256

        def partition(first, end, channel, threshold):
            split = first
            for i in range(first, end):
                if colours[i][channel] < threshold:
                    colours[i], colours[split] = colours[split], colours[i]
                    split += 1
            return split

        def add(first, end, edge, corner):
            slot = boxes.index(None)
            boxes[slot] = (sum(counts[c] for c in colours[first:end]), first, end,
                           0 if end - first == 1 else edge, tuple(corner))

        def split(first, end, base, half, level=0, corner=None):
            corner = list(base) if corner is None else corner
            if first == end:
                return
            if level == 3:
                add(first, end, half, corner)
                return
            channel = order[level]
            middle = partition(first, end, channel, base[channel] + half)
            split(first, middle, base, half, level + 1, list(corner))
            high = list(corner)
            high[channel] = base[channel] + half
            split(middle, end, base, half, level + 1, high)

        split(0, n, (0, 0, 0), 128)
        while sum(b is not None for b in boxes) <= 249:
            candidates = [s for s, b in enumerate(boxes) if b and b[3] >= 2]
            if not candidates:
                break
            best = max(candidates, key=lambda s: (boxes[s][0], -s))
            count, first, end, edge, corner = boxes[best]
            boxes[best] = None
            split(first, end, corner, edge // 2)
        entry = 0
        for box in boxes:
            if box is None:
                continue
            count, first, end = box[:3]
            mean = []
            for channel in range(3):
                if writer == "checked":
                    total = sum(c[channel] * counts[c] for c in colours[first:end])
                    mean.append(math.floor(total / count + 0.5))
                else:
                    total = 0.0
                    for c in colours[first:end]:
                        total += c[channel] * (counts[c] / count)
                    mean.append(math.floor(total + 0.5))
            palette[entry] = tuple(mean)
            for c in colours[first:end]:
                entry_of[c] = entry
            entry += 1
    indices = np.array([entry_of[p] for p in pixels], dtype=np.uint8).reshape(frame.shape[:2])
    return palette, indices, n


class ColourFrames(SuiteCase):
    def write(self, writer, frames, name="frames.gif"):
        h, w = frames[0].shape[:2]
        data = b"".join(f[..., c].astype(np.uint8).tobytes() for f in frames for c in range(3))
        path = self.path(name)
        self.assertOk(run("gif_probe", "frames", path, writer, w, h, len(frames), input=data))
        return path

    def check(self, writer, frames):
        """Writes the frames, checks each image against the model and the decoders; returns
        the models' palettes and colour counts."""
        path = self.write(writer, frames)
        gif = suite_gif.read_gif(path)
        self.assertEqual(len(gif.images), len(frames))
        decoded = suite_gif.pillow_frames(path)
        _, _, images = suite_gif.giftext_summary(path)
        results = []
        for k, (frame, image) in enumerate(zip(frames, gif.images)):
            palette, indices, n = frame_model(frame, writer)
            self.assertEqual(image.table, palette, (writer, k))
            self.assertEqual(image.indices, indices.tobytes(), (writer, k))
            self.assertTrue(all(b == 255 for b in image.blocks[:-1]))
            table = np.array(image.table, dtype=np.uint8)
            self.assertTrue(np.array_equal(decoded[k][2], table[indices]), (writer, k))
            self.assertEqual(images[k], (0, 0, frame.shape[1], frame.shape[0], True))
            results.append((palette, n))
        last = np.array(gif.images[-1].table, dtype=np.uint8)[frame_model(frames[-1], writer)[1]]
        self.assertTrue(np.array_equal(suite_gif.gif2rgb_screen(path), last))
        return results

    def test_exact_palettes_in_each_writers_order(self):
        white, red = (255, 255, 255), (255, 0, 0)
        two = np.array([[white, red, white], [red, red, white]], dtype=np.uint8)
        rng = np.random.default_rng(4)
        colours = rng.permutation(np.array([(r, g, b) for r in range(0, 256, 36)
                                            for g in range(0, 256, 51) for b in range(0, 256, 85)]))
        self.assertEqual(len(colours), 8 * 6 * 4)  # 192 colours
        many = np.concatenate([colours, colours[:64]]).reshape(16, 16, 3).astype(np.uint8)
        exact256 = rng.permutation(np.arange(256 * 256 * 256, dtype=np.int64))[:256]
        full = np.stack([exact256 >> 16, exact256 >> 8 & 255, exact256 & 255], axis=1)
        full = np.repeat(full, 2, axis=0).reshape(16, 32, 3).astype(np.uint8)
        for writer in WRITERS:
            with self.subTest(writer):
                (palette, n), = self.check(writer, [np.full((3, 5, 3), (9, 80, 200), np.uint8)])
                self.assertEqual((palette[0], palette[1:], n), ((9, 80, 200), [(0, 0, 0)] * 255, 1))
                (palette, _), = self.check(writer, [two])
                self.assertEqual(palette[:2], [white, red] if writer != "checked" else [red, white])
                self.assertEqual(self.check(writer, [many])[0][1], 192)
                (palette, n), = self.check(writer, [full])
                self.assertEqual(n, 256)
                self.assertEqual(sorted(palette), sorted(map(tuple, full.reshape(-1, 3).tolist()))[::2])

    def test_reduced_palettes(self):
        rng = np.random.default_rng(8)
        y, x = np.mgrid[0:48, 0:64]
        shaded = np.stack([x * 4, y * 5, (x + y) * 2], axis=2) + rng.integers(0, 12, (48, 64, 3))
        shaded = np.clip(shaded, 0, 255).astype(np.uint8)
        noise = rng.integers(0, 256, (40, 50, 3)).astype(np.uint8)
        # 257 colours: 256 of one corner of the cube plus one far away.
        base = np.array([(r, g, b) for r in range(8) for g in range(8) for b in range(4)])
        odd = np.concatenate([base, [[255, 255, 255]]] * 2)[:514].reshape(2, 257, 3)
        odd = odd.astype(np.uint8)
        # Two clusters of equal weight: the splits must take the lower slot first.
        halves = np.concatenate([rng.integers(0, 100, (20, 20, 3)),
                                 rng.integers(156, 256, (20, 20, 3))], axis=1).astype(np.uint8)
        for writer in WRITERS:
            for name, frame in (("shaded", shaded), ("noise", noise), ("257", odd),
                                ("halves", halves)):
                with self.subTest(writer=writer, frame=name):
                    (palette, n), = self.check(writer, [frame])
                    self.assertGreater(n, 256)
                    used = len(set(suite_gif.read_gif(self.path("frames.gif")).images[0].indices))
                    self.assertTrue(250 <= used <= 256, used)

    def test_animation_keeps_no_colours_between_frames(self):
        rng = np.random.default_rng(6)
        noise = rng.integers(0, 256, (30, 40, 3)).astype(np.uint8)
        few = (rng.integers(0, 6, (30, 40, 3)) * 40).astype(np.uint8)
        # Frames that share colours with earlier ones, in other orders and amounts.
        frames = [noise, noise[::-1], few, np.full((30, 40, 3), 80, np.uint8), few[:, ::-1],
                  np.concatenate([few[:15], noise[15:]])]
        for writer in WRITERS:
            with self.subTest(writer):
                self.check(writer, frames)
        with open(self.write("lut", frames, "a.gif"), "rb") as a, \
                open(self.write("rgb", frames, "b.gif"), "rb") as b:
            self.assertEqual(a.read(), b.read())

    def test_empty_frames(self):
        for writer in WRITERS:
            for w, h in ((0, 0), (3, 0)):
                with self.subTest(writer=writer, size=(w, h)):
                    gif = suite_gif.read_gif(self.write(writer, [np.zeros((h, w, 3), np.uint8)]))
                    image = gif.images[0]
                    self.assertEqual(image.table, [(0, 0, 0)] * 256)
                    self.assertEqual(image.codes, [(256, 9), (257, 9)])

    def test_sizes_beyond_16_bits(self):
        for writer in WRITERS:
            with self.subTest(writer):
                self.assertFails(run("gif_probe", "frames", self.path("x.gif"), writer, 65536, 1,
                                     1, input=bytes(3 * 65536)), "byte write error.")

    @unittest.skipIf(os.environ.get("SUITE_SANITIZED"), "sanitized programs need more memory")
    def test_work_block_that_cannot_be_had(self):
        # The probe carries the 112 MiB static tables of write_gif_image_rgb; a limit above
        # them but below them plus the work block of write_gif_image_lut lets only that fail.
        def limited():
            resource.setrlimit(resource.RLIMIT_AS, (190 << 20, 190 << 20))

        done = subprocess.run([program("gif_probe"), "frames", self.path("x.gif"), "lut", "2", "2", "1"],
                              input=bytes(12), capture_output=True, preexec_fn=limited)
        self.assertEqual((done.returncode, done.stderr),
                         (1, b"look-up-table memory allocation error.\n"))
        self.assertNoTemporaries()


if __name__ == "__main__":
    unittest.main()
