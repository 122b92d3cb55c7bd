#!/bin/sh
# Bounded work on hostile input: times and peak memory of the command-line reader on the
# fixtures of make_fixtures.py, with the ratios the reads are held to.
#   bench/bounded/run.sh [BUILD_DIR] [FIXTURE_DIR]   (defaults: build, BUILD_DIR/bounded)
# Prints one line per read (seconds, peak resident KB) and then:
#   - seconds per megapixel of each large page against the white 4000 x 4000 page;
#   - the 200-page PDF and the 1000-page TIFF against their pages read one by one (one process
#     per run, single-page files in one call, so process start is counted once in both);
#   - whether the TIFF cut at 99% of its bytes fails with a text.
set -e
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
fixtures=${2:-$build/bounded}
reader=$build/kivbarcode
[ -x "$reader" ] || { echo "no $reader: build first" >&2; exit 2; }
[ -f "$fixtures/cut-99.tif" ] || /usr/bin/python3 "$here/make_fixtures.py" "$fixtures"

# run NAME ARGS...: one read, its wall seconds and peak KB into $results
results=$(mktemp)
trap 'rm -f "$results"' EXIT
run() {
    name=$1
    shift
    /usr/bin/time -f "$name %e %M" -a -o "$results" "$reader" -q "$@" >/dev/null 2>&1 || true
    tail -1 "$results"
}
seconds() { awk -v n="$1" '$1 == n { print $2 }' "$results"; }

run white-4000 "$fixtures/white-4000.png"
run white-16000 "$fixtures/white-16000.png"
run finders-4000 "$fixtures/finders-4000.png"
run finders-16000 "$fixtures/finders-16000.png"
run rgb-16000 "$fixtures/rgb-16000.png"
run pdf-200 "$fixtures/pages-200.pdf"
run pdf-singles "$fixtures"/pages-200/*.pdf
run tiff-1000 "$fixtures/pages-1000.tif"
run tiff-singles "$fixtures"/pages-1000/*.tif

echo
awk -v w="$(seconds white-4000)" '
    $1 == "white-16000" || $1 == "finders-4000" || $1 == "finders-16000" || $1 == "rgb-16000" {
        mpx = ($1 ~ /4000$/ && $1 !~ /16000/) ? 16 : 256
        printf "%-14s %7.3f s/Mpx  %5.2f x white-4000 (limit 3)\n", $1, $2 / mpx, ($2 / mpx) / (w / 16)
    }
    $1 == "rgb-16000" { printf "%-14s %7d MB peak (limit 600)\n", $1, $3 / 1024 }' "$results"
awk '{ t[$1] = $2 } END {
    printf "pdf-200        %6.1f s, pages alone %6.1f s: %4.2f (limit 1.5)\n", t["pdf-200"], t["pdf-singles"], t["pdf-200"] / t["pdf-singles"]
    printf "tiff-1000      %6.1f s, pages alone %6.1f s: %4.2f (limit 1.5)\n", t["tiff-1000"], t["tiff-singles"], t["tiff-1000"] / t["tiff-singles"]
}' "$results"
if "$reader" -q "$fixtures/cut-99.tif" >/dev/null 2>"$results.err"; then
    echo "cut-99.tif: read without an error"
else
    echo "cut-99.tif: $(cat "$results.err")"
fi
rm -f "$results.err"
