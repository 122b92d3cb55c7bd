#!/bin/sh
# Keeps the benchmark runner working: a two-image manifest made with zint, read by every tool.
set -e
bench=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
zint -b CODE128 -d KIVBENCH --scale 2 --quietzones -o "$dir/a.png" >/dev/null
convert -size 200x100 xc:white "$dir/blank.png"
hex=$(printf KIVBENCH | od -An -tx1 | tr -d ' \n')
printf 'id\tpath\tsymbology\texpected_hex\tset\na\ta.png\tcode128\t%s\tsmoke\nb\tblank.png\tnone\t\tsmoke\n' "$hex" > "$dir/manifest.tsv"
"$bench" --manifest "$dir/manifest.tsv" --rotations --repeat 2 --csv "$dir/summary.csv" --tsv "$dir/reads.tsv" > "$dir/report.md"
# Ours, zxing-cpp and ZBar read all 8 images (4 barcodes) without a false result; libdmtx skips them.
grep -q '| smoke | 8 | 100% | 0 | .* | 8 | 100% | 0 | .* | 8 | 100% | 0 | .* | - | - | - | - | - |' "$dir/report.md" ||
  { cat "$dir/report.md"; exit 1; }
# Each peer compared on all 8 images, 4 of them read by both.
[ "$(grep -c '^| smoke | 8 | 4 |' "$dir/report.md")" -eq 4 ] || { cat "$dir/report.md"; exit 1; }
[ "$(grep -c '^hinted,smoke,' "$dir/summary.csv")" -eq 3 ]
# Every tool that read an image: one line per image, rotation and mode.
[ "$(grep -c 'KivBARCODE' "$dir/reads.tsv")" -eq 16 ]
