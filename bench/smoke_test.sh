#!/bin/sh
# Keeps the benchmark runner working: a two-image manifest made with zint, read by all three tools.
set -e
bench=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
zint -b CODE128 -d KIVBENCH --scale 2 --quietzones -o "$dir/a.png" >/dev/null
convert -size 200x100 xc:white "$dir/blank.png"
hex=$(printf KIVBENCH | od -An -tx1 | tr -d ' \n')
printf 'id\tpath\tsymbology\texpected_hex\tset\na\ta.png\tcode128\t%s\tsmoke\nb\tblank.png\tnone\t\tsmoke\n' "$hex" > "$dir/manifest.tsv"
"$bench" --manifest "$dir/manifest.tsv" --rotations --csv "$dir/summary.csv" > "$dir/report.md"
grep -q '| smoke | 8 | 4 | 100% | 0 | .* | 100% | 0 | .* | 100% | 0 |' "$dir/report.md" || { cat "$dir/report.md"; exit 1; }
[ "$(grep -c '^hinted,smoke,' "$dir/summary.csv")" -eq 3 ]
