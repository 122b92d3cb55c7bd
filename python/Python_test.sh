#!/bin/sh
# Installs the Python package with pip into a fresh venv over Debian's Python (the way the README
# says), then runs its tests and the Python example with the installed package.
# usage: Python_test.sh BUILD_DIR
set -eu
build=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 -m venv --system-site-packages "$work/venv"
# The build's libraries go into the package; the copy under python/build/ is setuptools' own.
KIVBARCODE_LIBRARY_DIR="$build" "$work/venv/bin/pip" install -q --no-build-isolation --no-index \
  --no-cache-dir "$source_dir/python"
cd "$work"
# The installed package, with the libraries inside it, is what the tests import.
unset KIVBARCODE_LIBRARY_DIR
KIVBARCODE_CLI="$build/kivbarcode" "$work/venv/bin/python" -m pytest -q -p no:cacheprovider "$source_dir/python/tests"
zint -b QRCODE -d "PYTHON EXAMPLE" -o "$work/example.png" >/dev/null
out=$("$work/venv/bin/python" "$source_dir/examples/read_barcodes.py" "$work/example.png")
echo "$out" | grep -q "PYTHON EXAMPLE" || { echo "FAIL: Python example: $out" >&2; exit 1; }
