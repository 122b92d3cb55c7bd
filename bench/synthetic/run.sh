#!/bin/sh
# Builds the synthetic corpus when it is missing, then reads it with kivbench in hinted and all
# modes and prints kivbench's report followed by the tables by symbology and by degradation.
# Usage: bench/synthetic/run.sh [kivbench options, e.g. --rotations or --details]
# BUILD_DIR (default build) is where kivbench is built; CORPUS (default $BUILD_DIR/synthetic)
# is where the corpus is made. Delete $CORPUS to make it again.
set -e
cd "$(dirname "$0")/../.."
BUILD_DIR=${BUILD_DIR:-build}
CORPUS=${CORPUS:-$BUILD_DIR/synthetic}
scripts/install-deps.sh
[ -f "$BUILD_DIR/CMakeCache.txt" ] || cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" -j 8 --target kivbench >/dev/null
[ -f "$CORPUS/manifest.tsv" ] || python3 bench/synthetic/make_corpus.py "$CORPUS"
"$BUILD_DIR/kivbench" --manifest "$CORPUS/manifest.tsv" --mode both --csv "$BUILD_DIR/synthetic-summary.csv" "$@" \
  | tee "$BUILD_DIR/synthetic-report.md"
python3 bench/synthetic/summarise.py "$BUILD_DIR/synthetic-summary.csv" | tee -a "$BUILD_DIR/synthetic-report.md"
echo "Report: $BUILD_DIR/synthetic-report.md"
