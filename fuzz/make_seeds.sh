#!/bin/sh
# Writes seed inputs for the harnesses, one folder per harness (named as the harness without
# _fuzzer; files/ serves buffer and image):
#   - a zint symbol of every kind the library reads, as PNG, BMP, TIFF and JPEG files, as small
#     grey pages in the layout of the pixels and matrix harnesses (fuzz/PixelPage.h) and as run
#     widths for the runs harness;
#   - small reductions of photos from the shared corpus (../shared/corpus, when present) in the
#     depths, colour models and compressions each decoder handles, and PDF documents of them
#     (fuzz/pdf_seeds.py);
#   - codeword streams for the text, Reed-Solomon and GF(929) harnesses (fuzz/codeword_seeds.py).
#   fuzz/make_seeds.sh [output directory]      (default: build-fuzz/seeds beside the sources)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build-fuzz/seeds}
mkdir -p "$out/files" "$out/pixels" "$out/matrix" "$out/bmp" "$out/png" "$out/jpeg" "$out/tiff" "$out/pdf"
python=/usr/bin/python3
[ -x "$python" ] || python=python3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

symbol() {  # name, zint arguments
  zint --scale=1 --quietzones $2 -o "$tmp/$1.png" >/dev/null 2>&1 || { echo "zint failed: $1" >&2; return 0; }
  cp "$tmp/$1.png" "$out/files/$1.png"
  convert "$tmp/$1.png" -type Grayscale "BMP3:$out/files/$1.bmp"
  convert "$tmp/$1.png" -compress Group4 -monochrome "$out/files/$1.tif"
  convert "$tmp/$1.png" -quality 60 "$out/files/$1.jpg"
  # One pixel a module and short bars: within the 4096 pixels a page of buffer_fuzzer may have.
  if zint --scale=0.5 --height=12 --quietzones $2 -o "$tmp/$1-small.png" >/dev/null 2>&1; then
    cp "$tmp/$1-small.png" "$out/files/$1-small.png"
    convert "$tmp/$1-small.png" -type Grayscale "BMP3:$out/files/$1-small.bmp"
    convert "$tmp/$1-small.png" -compress Group4 -monochrome "$out/files/$1-small.tif"
    convert "$tmp/$1-small.png" -quality 60 "$out/files/$1-small.jpg"
  fi
  # Pixels seed (matrix seed for Data Matrix and QR Code): the one-pixel-module symbol, fit into
  # 128 pixels a side and 2048 pixels (fuzz/PixelPage.h), header of width - 1, height - 1 and seven
  # setting bytes (the last chooses what is read).
  page=$tmp/$1.png
  [ -f "$tmp/$1-small.png" ] && page=$tmp/$1-small.png
  convert "$page" -resize '128x128>' -resize '2048@>' -colorspace Gray -depth 8 "gray:$tmp/$1.raw"
  set -- $(convert "$page" -resize '128x128>' -resize '2048@>' -format '%w %h' info:) "$1"
  $python - "$1" "$2" "$tmp/$3.raw" "$out" "$3" <<'PY'
import os, sys
w, h, raw, out, name = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
# The read choice of the seed's symbology (fuzz/ReadChoice.h). LightChoice: the index of its flag
# among the light flags (SymbologyFlag order without Data Matrix and QR Code), reading right; 18
# more reads left, 216 more with recovery. MatrixChoice: 0 Data Matrix, 1 QR Code, 2 both, 3 every
# symbology (recovery is the harness's: matrix_recovery_fuzzer reads these seeds too).
light = {'code39': 0, 'code128': 1, 'code93': 2, 'code11': 3, 'codabar': 4, 'itf': 5, 'ean8': 6, 'ean13': 7,
         'upca': 10, 'upce': 9, 'ean13add5': 11, 'pdf417': 12, 'postnet': 13, 'planet': 14, 'imail': 15,
         'rm4scc': 16, 'auspost': 17}
matrix = {'datamatrix': 0, 'qrcode': 1}
pixels = open(raw, 'rb').read()
# Settings byte, threshold and choice: automatic thresholding, 1-bit pages, a fixed level with
# scan interval 4 and recovery.
if name in matrix:
    dest = os.path.join(out, 'matrix', name)
    variants = ((0x00, 0, '', matrix[name]), (0x01, 128, '-1bit', 3 - matrix[name]), (0x06, 128, '-fixed', matrix[name]))
else:
    dest = os.path.join(out, 'pixels', name)
    variants = ((0x00, 0, '', light[name]), (0x01, 128, '-1bit', 18 + light[name]), (0x06, 128, '-fixed', 216 + light[name]))
for settings, threshold, suffix, choice in variants:
    header = bytes([w - 1, h - 1, settings, threshold, 0, 0, 0, 0, choice])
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
$python - "$out/pixels" "$out/runs" <<'PY'
import os, sys
src, dst = sys.argv[1], sys.argv[2]
for name in os.listdir(src):
    if '-' in name:
        continue
    data = open(os.path.join(src, name), 'rb').read()
    width, height, choice, pixels = data[0] + 1, data[1] + 1, data[8], data[9:]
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
    open(os.path.join(dst, name), 'wb').write(bytes([0x06, choice]) + bytes(min(max(r, 1), 16) & 15 for r in runs))
PY

# One format's variants of a picture (bmp/, png/, jpeg/, tiff/), small enough for the harnesses'
# cap on decoded pages (fuzz/DecodedSize.h).
variants() {  # source image, name
  src=$1; name=$2
  convert "$src" -type Grayscale "BMP3:$out/bmp/$name-grey8.bmp"
  convert "$src" -type TrueColor "BMP3:$out/bmp/$name-rgb24.bmp"
  convert "$src" -monochrome "BMP3:$out/bmp/$name-1bit.bmp"
  convert "$src" -colors 16 -compress RLE "BMP3:$out/bmp/$name-rle4.bmp"
  convert "$src" -colors 200 -compress RLE "BMP3:$out/bmp/$name-rle8.bmp"
  convert "$src" -alpha set "BMP:$out/bmp/$name-v5-32.bmp"
  convert "$src" "BMP2:$out/bmp/$name-os2.bmp"
  convert "$src" -type Grayscale "PNG8:$out/png/$name-grey.png"
  convert "$src" "PNG24:$out/png/$name-rgb.png"
  convert "$src" -alpha set "PNG32:$out/png/$name-rgba.png"
  convert "$src" -depth 16 "PNG48:$out/png/$name-rgb16.png"
  convert "$src" -colors 7 "PNG8:$out/png/$name-palette.png"
  convert "$src" -interlace PNG "PNG24:$out/png/$name-interlaced.png"
  convert "$src" -monochrome "PNG:$out/png/$name-1bit.png"
  convert "$src" -quality 50 "JPEG:$out/jpeg/$name.jpg"
  convert "$src" -type Grayscale -quality 50 "JPEG:$out/jpeg/$name-grey.jpg"
  convert "$src" -interlace JPEG -quality 50 "JPEG:$out/jpeg/$name-progressive.jpg"
  convert "$src" -colorspace CMYK -quality 50 "JPEG:$out/jpeg/$name-cmyk.jpg"
  convert "$src" -sampling-factor 4:2:2 -quality 50 "JPEG:$out/jpeg/$name-422.jpg"
  convert "$src" -compress LZW "TIFF:$out/tiff/$name-lzw.tif"
  convert "$src" -type Grayscale -compress Zip "TIFF:$out/tiff/$name-zip-grey.tif"
  convert "$src" -compress RLE "TIFF:$out/tiff/$name-packbits.tif"
  convert "$src" -monochrome -compress Group4 "TIFF:$out/tiff/$name-g4.tif"
  convert "$src" -monochrome -compress Fax "TIFF:$out/tiff/$name-g3.tif"
  convert "$src" -compress JPEG -quality 50 "TIFF:$out/tiff/$name-jpeg.tif"
  convert "$src" -define tiff:tile-geometry=32x32 -compress LZW "TIFF:$out/tiff/$name-tiled.tif"
  convert "$src" -endian MSB -colorspace CMYK "TIFF:$out/tiff/$name-cmyk-msb.tif"
  convert "$src" -colors 16 "TIFF:$out/tiff/$name-palette.tif"
  convert "$src" -type Grayscale -depth 8 "PGM:$tmp/pdf-$name.pgm"
}
for name in code39 qrcode datamatrix pdf417 ean13; do
  [ -f "$out/files/$name.png" ] && variants "$out/files/$name.png" "zint-$name"
done
corpus=$root/../shared/corpus
if [ -d "$corpus" ]; then
  # The first photo of every fourth set, 160 pixels on its long side.
  i=0
  for set in $(ls -d "$corpus"/*/ | sort); do
    i=$((i + 1))
    [ $((i % 4)) = 1 ] || continue
    photo=$(ls "$set"*.png 2>/dev/null | head -n 1)
    [ -n "$photo" ] || continue
    name=photo-$(basename "$set")
    convert "$photo" -resize '160x160>' "$tmp/$name.png"
    variants "$tmp/$name.png" "$name"
  done
fi
# A three-page TIFF.
set -- "$out"/png/zint-*-grey.png
convert "$1" "$2" "$3" -compress LZW "TIFF:$out/tiff/multipage.tif"
$python "$root/fuzz/pdf_seeds.py" "$out/pdf" "$tmp"/pdf-*.pgm "$out"/jpeg/zint-*.jpg "$out"/jpeg/photo-*-grey.jpg
$python "$root/fuzz/codeword_seeds.py" "$out"
echo "seeds in $out"
