#!/bin/sh
# Installs what is missing, builds and reads the barcodes in the given files (default: the sample).
# File arguments are taken from the caller's working directory.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
(cd "$root" && scripts/install-deps.sh && scripts/build.sh)
[ $# -eq 0 ] && set -- "$root/samples/code39.png"
exec "$root/build/kivbarcode" "$@"
