#!/bin/sh
# Installs the Debian packages the build, the tests (the Python package's included) and the benchmark
# need, when any is missing.
set -e
packages="build-essential cmake pkg-config libpng-dev libjpeg-dev libtiff-dev libpoppler-glib-dev libcairo2-dev
  libgtest-dev libbenchmark-dev zint imagemagick libzxing-dev libzbar-dev libdmtx-dev libgif-dev libwebp-dev
  python3-venv python3-setuptools python3-wheel python3-numpy python3-pil python3-pytest python3-dask python3-distributed"
if [ "${1:-}" = "--bench" ]; then
  packages="$packages python3-matplotlib"
fi
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq $missing
