#!/bin/sh
# Installs what the benchmark needs, builds, reads the corpus at 0/90/180/270 degrees with our
# library, zxing-cpp, ZBar and libdmtx, prints the Markdown report, writes every read to
# build/bench-reads.tsv and draws bench-report.png.
set -e
cd "$(dirname "$0")/.."
scripts/install-deps.sh --bench
scripts/build.sh
build/kivbench --rotations --csv build/bench-summary.csv --tsv build/bench-reads.tsv "$@" | tee build/bench-report.md
/usr/bin/python3 bench/plot.py build/bench-summary.csv build/bench-report.png hinted
echo "Chart: build/bench-report.png"
