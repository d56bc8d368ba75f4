#!/usr/bin/env bash
# A short demo of the suite's main road as it stands: a camera image made here is converted
# to a TIFF slice and back, and both conversions are checked.
set -euo pipefail
bin=${1:-build/bin}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 - "$work/frame.img" <<'PY'
import struct, sys
w, h = 64, 48
comment = b",,,,,,,,,,,2026-12-21,10:30:00,"
pixels = [(x * 997 + y * 131) % 65536 for y in range(h) for x in range(w)]
with open(sys.argv[1], "wb") as f:
    f.write(b"IM" + struct.pack("<HHHHHH", len(comment), w, h, 0, 0, 2) + bytes(50))
    f.write(comment + struct.pack("<%dH" % len(pixels), *pixels))
PY
echo "camera image: $("$bin/cam_width_height" "$work/frame.img" | tr '\t' 'x'), comment: $("$bin/cam_header_note" "$work/frame.img")"
"$bin/cam_to_raster" "$work/frame.img" "$work/frame.tif"
echo "as TIFF: $(stat -c %s "$work/frame.tif") bytes (LZW)"
"$bin/cam_from_raster" "$work/frame.tif" "$work/back.img"
cmp "$work/frame.img" "$work/back.img" && echo "back to a camera image: identical"
