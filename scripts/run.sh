#!/bin/sh
# Installs what is missing, builds and reads the barcodes in the given files (default: the sample).
set -e
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
[ $# -eq 0 ] && set -- samples/code39.png
exec build/kivbarcode "$@"
