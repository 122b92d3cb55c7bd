#!/bin/sh
# Installs what the benchmark needs, builds, reads the corpus at 0/90/180/270 degrees with our
# library, zxing-cpp, ZBar and libdmtx, prints the Markdown report, writes every read to
# build/bench-reads.tsv and draws bench-report.png.
set -e
cd "$(dirname "$0")/.."
scripts/install-deps.sh --bench
scripts/build.sh
build/kivbench --rotations --csv build/bench-summary.csv --tsv build/bench-reads.tsv "$@" | tee build/bench-report.md
# The chart needs matplotlib from Debian: the first python3 on the PATH may be another build.
for python in python3 /usr/bin/python3; do
  if command -v "$python" >/dev/null && "$python" -c "import matplotlib" 2>/dev/null; then break; fi
done
"$python" bench/plot.py build/bench-summary.csv build/bench-report.png hinted
echo "Chart: build/bench-report.png"
