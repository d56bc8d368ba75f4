"""The radix-2 FFT against numpy.fft: forward transforms and n times the inverse, for every
power-of-two length from 1 to 2^16, on random complex signals."""

import unittest

import numpy as np

from suite_test import run


def transform(signal, sign):
    n = len(signal)
    result = run("fft_probe", n, sign, input=signal.astype(np.complex128).tobytes())
    assert result.status == 0, repr(result)
    assert result.err == "%d\n" % n, result.err
    return np.frombuffer(result.out, dtype=np.complex128)


class FftAgainstNumpy(unittest.TestCase):
    def test_every_power_of_two_length(self):
        rng = np.random.default_rng(7)
        for bits in range(17):
            n = 1 << bits
            signal = rng.standard_normal(n) + 1j * rng.standard_normal(n)
            # Rounding grows like log2(n) times the size of the values (about sqrt(n)).
            tolerance = 2e-15 * (bits + 1) * np.sqrt(n)
            forward = transform(signal, -1)
            self.assertLess(np.max(np.abs(forward - np.fft.fft(signal))), tolerance, n)
            inverse = transform(signal, 1)
            self.assertLess(np.max(np.abs(inverse - n * np.fft.ifft(signal))), tolerance, n)
            # Forward then inverse gives back n times the signal.
            back = transform(forward, 1)
            self.assertLess(np.max(np.abs(back - n * signal)), tolerance * np.sqrt(n), n)


if __name__ == "__main__":
    unittest.main()
