#!/usr/bin/env bash
# A short demo of the suite's main road: a camera image made here is converted to a TIFF slice
# and back; then a small synthetic acquisition (dark, flat and sample camera images with their
# tables, made by scripts/synthetic_acquisition.py) is reconstructed by recon_from_cam into
# tomogram slices, which recon_value_rescale brings onto one value scale.
set -euo pipefail
bin=${1:-build/bin}
scripts=$(dirname "$0")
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

# Reconstruction: 129-pixel detector rows 0 .. 3, 180 sample images over a half turn, the
# rotation axis on the detector centre (r0/dr = -64), 8-bit slices.
/usr/bin/python3 "$scripts/synthetic_acquisition.py" "$work/scan" 129 4 180
mkdir "$work/slices" "$work/common"
echo "recon_from_cam on 180 sample images of 129 x 4 pixels (slice, r0/dr, min, max):"
"$bin/recon_from_cam" "$work/scan/dark.tbl" "$work/scan/flat.tbl" "$work/scan/sample.tbl" \
  0 3 1 -64 0 0 8 "$work/slices"
echo "slices written: $(cd "$work/slices" && echo *)"
"$bin/recon_value_rescale" "$work/slices" - "$work/common" > "$work/histogram" 2> "$work/range"
echo "one value scale for all four: $(tr '\t' ' ' < "$work/range") ($(wc -l < "$work/histogram") grey levels used)"
