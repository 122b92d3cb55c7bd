#!/bin/sh
# Writes seed inputs for the harnesses: a zint symbol of every kind the library reads, as PNG,
# BMP, TIFF and JPEG files (buffer and image harnesses) and as small grey pages in the pixels
# harness's layout (see pixels_fuzzer.cpp) and as run widths for the runs harness.
#   fuzz/make_seeds.sh [output directory]      (default: build-fuzz/seeds beside the sources)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build-fuzz/seeds}
mkdir -p "$out/files" "$out/pixels"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

symbol() {  # name, zint arguments
  zint --scale=1 --quietzones $2 -o "$tmp/$1.png" >/dev/null 2>&1 || { echo "zint failed: $1" >&2; return 0; }
  cp "$tmp/$1.png" "$out/files/$1.png"
  convert "$tmp/$1.png" -type Grayscale "BMP3:$out/files/$1.bmp"
  convert "$tmp/$1.png" -compress Group4 -monochrome "$out/files/$1.tif"
  convert "$tmp/$1.png" -quality 60 "$out/files/$1.jpg"
  # Pixels seed: fit into 256 x 256, header of width - 1, height - 1 and six setting bytes.
  convert "$tmp/$1.png" -resize '256x256>' -colorspace Gray -depth 8 "gray:$tmp/$1.raw"
  set -- $(convert "$tmp/$1.png" -resize '256x256>' -format '%w %h' info:) "$1"
  python3 - "$1" "$2" "$tmp/$3.raw" "$out/pixels/$3" <<'PY'
import sys
w, h, raw, dest = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4]
pixels = open(raw, 'rb').read()
for settings, suffix in ((0x00, ''), (0x01, '-1bit'), (0x0e, '-fixed')):
    header = bytes([w - 1, h - 1, settings, 128, 0, 0, 0, 0])
    open(dest + suffix, 'wb').write(header + pixels)
PY
}

symbol code11 "-b CODE11 -d 123-45"
symbol code39 "-b CODE39 -d KIV39"
symbol code93 "-b CODE93 -d KIV93"
symbol code128 "-b CODE128 -d Kiv128"
symbol codabar "-b CODABAR -d A1234B"
symbol itf "-b C25INTER -d 123456"
symbol ean13 "-b EANX -d 590123412345"
symbol ean13add5 "-b EANX -d 590123412345+12345"
symbol ean8 "-b EANX -d 9638507"
symbol upca "-b UPCA -d 01234567890+12"
symbol upce "-b UPCE -d 0123456"
symbol pdf417 "-b PDF417 -d KIVPDF"
symbol datamatrix "-b DATAMATRIX -d KIVDM"
symbol qrcode "-b QRCODE -d KIVQR"
symbol postnet "-b POSTNET -d 12345"
symbol planet "-b PLANET -d 12345678901"
symbol rm4scc "-b RM4SCC -d KIV123"
symbol auspost "-b AUSPOST -d 12345678"
symbol imail "-b USPS_IMAIL -d 01234567094987654321"
# Runs seeds: the middle row of each pixels seed as run widths (see runs_fuzzer.cpp).
mkdir -p "$out/runs"
python3 - "$out/pixels" "$out/runs" <<'PY'
import os, sys
src, dst = sys.argv[1], sys.argv[2]
for name in os.listdir(src):
    if '-' in name:
        continue
    data = open(os.path.join(src, name), 'rb').read()
    width, height, pixels = data[0] + 1, data[1] + 1, data[8:]
    row = pixels[(height // 2) * width:(height // 2 + 1) * width]
    runs, colour, count = [], 255, 0
    for value in row:
        dark = 0 if value < 128 else 255
        if dark == colour:
            count += 1
        else:
            runs.append(count)
            colour, count = dark, 1
    runs.append(count)
    open(os.path.join(dst, name), 'wb').write(bytes([0x06]) + bytes(min(max(r, 1), 16) & 15 for r in runs))
PY
echo "seeds in $out"
