"""Fixtures of the morphology program tests: stacks written from numpy volumes, slices read
back with libtiff (tiffcp, to undo the LZW coding) and tifffile, and the reference results of
scipy.ndimage that the programs must agree with."""

import os
import resource
import subprocess
import tempfile

import numpy as np
import scipy.ndimage as ndi
import tifffile

from stack_test import Tiff
from suite_test import Result, grey_tiff, program

CROSS = ndi.generate_binary_structure(3, 1)  # the six face neighbours
CUBE = ndi.generate_binary_structure(3, 3)   # all 26 neighbours


def write_stack(directory, volume, names=None):
    """Writes volume[z] as slice z (uncompressed 16-bit TIFF); returns the slice names."""
    os.makedirs(directory, exist_ok=True)
    volume = np.asarray(volume, dtype=np.uint16)
    names = names or ["s%03d.tif" % z for z in range(volume.shape[0])]
    for z, name in enumerate(names):
        tifffile.imwrite(os.path.join(directory, name), volume[z])
    return names


def read_slice(path):
    """The stored samples of an LZW TIFF the programs wrote, and its bits per sample: libtiff
    (tiffcp) undoes the LZW coding and tifffile reads the result; samples of 2 and 4 bits,
    which tifffile cannot unpack without an extra codec package, come from stack_test's
    reader."""
    with tempfile.TemporaryDirectory() as tmp:
        plain = os.path.join(tmp, "plain.tif")
        subprocess.run(["tiffcp", "-c", "none", path, plain], check=True, capture_output=True)
        with tifffile.TiffFile(plain) as tif:
            page = tif.pages[0]
            bits = page.bitspersample
            if bits not in (2, 4):
                return page.asarray().astype(np.int64), bits
    return Tiff(path).samples, bits


def read_stack(directory, names, bits=None):
    """The slices of `names` as one volume; checks each slice's bits per sample if given."""
    planes = []
    for name in names:
        samples, depth = read_slice(os.path.join(directory, name))
        if bits is not None:
            assert depth == bits, (name, depth, bits)
        planes.append(samples)
    return np.array(planes)


def box(mask, offset=0):
    """The box line of the set voxels, in x y z order, each coordinate less `offset`."""
    z, y, x = np.nonzero(mask)
    values = [x.min(), y.min(), z.min(), x.max(), y.max(), z.max()]
    return "\t".join(str(int(v) - offset) for v in values) + "\n"


def erode(mask, layers, structure=CROSS):
    """`layers` erosion layers, everything outside the array counting as background."""
    return ndi.binary_erosion(mask, structure, iterations=layers) if layers else mask.copy()


def dilate(mask, layers, structure=CROSS):
    return ndi.binary_dilation(mask, structure, iterations=layers) if layers else mask.copy()


def blobs(shape, count, seed, radius=(2, 5)):
    """A union of random balls, some of them cut by the faces of the array."""
    rng = np.random.default_rng(seed)
    z, y, x = np.indices(shape)
    mask = np.zeros(shape, bool)
    for _ in range(count):
        c = [rng.integers(0, s) for s in shape]
        r = rng.uniform(*radius)
        mask |= (z - c[0]) ** 2 + (y - c[1]) ** 2 + (x - c[2]) ** 2 <= r * r
    return mask


def check_huge_claim(case, runs):
    """Each (program, arguments after the stack and name file): on a stack of one 200-byte
    slice whose header claims 65535 x 32769 pixels the program ends, under the memory limit
    of run_limited, with the reader's message for that slice before it sizes anything from
    the claim."""
    directory = os.path.join(case.dir, "huge")
    os.makedirs(directory, exist_ok=True)
    slice_path = os.path.join(directory, "a.tif")
    with open(slice_path, "wb") as f:
        f.write(grey_tiff(65535, 32769, 8, [bytes(100)]))
    for name, args in runs:
        with case.subTest(name):
            case.assertFails(run_limited(name, directory, "-", *args),
                             slice_path + " : too few codes.")


def run_limited(name, *args):
    """Runs a program under a 512 MiB address-space limit (none in sanitized builds, whose
    shadow memory needs more; there allocations the program cannot get return null, and the
    sanitizer's warning about them is left out of the standard error text)."""
    sanitized = bool(os.environ.get("SUITE_SANITIZED"))

    def limit():
        if not sanitized:
            resource.setrlimit(resource.RLIMIT_AS, (512 << 20, 512 << 20))

    env = dict(os.environ)
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":allocator_may_return_null=1"
    completed = subprocess.run([program(name)] + [str(a) for a in args], capture_output=True,
                               preexec_fn=limit, env=env, timeout=60)
    result = Result(completed)
    if sanitized:
        result.err = "".join(line for line in result.err.splitlines(True)
                             if "AddressSanitizer failed to allocate" not in line)
    return result
