#!/bin/sh
# Installs what the benchmark needs, builds, reads the corpus at 0/90/180/270 degrees with our
# library, zxing-cpp and ZBar, prints the Markdown report and draws bench-report.png.
set -e
cd "$(dirname "$0")/.."
scripts/install-deps.sh --bench
scripts/build.sh
build/kivbench --rotations --csv build/bench-summary.csv "$@" | tee build/bench-report.md
python3 bench/plot.py build/bench-summary.csv build/bench-report.png hinted
echo "Chart: build/bench-report.png"
