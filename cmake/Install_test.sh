#!/bin/sh
# Installs the build into a temporary prefix and uses it as a host would: the files and sonames,
# stripped binaries exporting only the documented functions, a C program built with pkg-config
# and a CMake project with find_package each reading a zint QR Code, the installed kivbarcode
# reading a PDF through the installed extension, and the command-line example.
# usage: Install_test.sh BUILD_DIR
set -eu
build=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(dirname "$(find "$prefix" -name kivbarcode.pc)")/..
libdir=$(cd "$libdir" && pwd)
version=$("$prefix/bin/kivbarcode" --version | sed 's/^kivbarcode //')
major=${version%%.*}
for library in KivBARCODE KivIMAGE KivPDF; do
  file=$libdir/lib$library.so.$version
  [ -f "$file" ] || fail "$file not installed"
  readelf -d "$file" | grep -q "SONAME.*\[lib$library.so.$major\]" || fail "lib$library soname"
  [ -e "$libdir/lib$library.so" ] || fail "lib$library.so link missing"
  readelf -S "$file" | grep -q '\.symtab' && fail "lib$library is not stripped"
done
readelf -S "$prefix/bin/kivbarcode" | grep -q '\.symtab' && fail "kivbarcode is not stripped"
[ -x "$libdir/kivpdf-renderer" ] || fail "kivpdf-renderer not installed beside libKivPDF.so"
readelf -S "$libdir/kivpdf-renderer" | grep -q '\.symtab' && fail "kivpdf-renderer is not stripped"
for file in include/KivBARCODE.h include/KivIMAGE.h include/KivPDF.h share/man/man1/kivbarcode.1; do
  [ -f "$prefix/$file" ] || fail "$file not installed"
done
[ -f "$libdir/cmake/KivBARCODE/KivBARCODEConfig.cmake" ] || fail "CMake package not installed"

# Exported functions: exactly the ones the installed headers declare, nothing else.
sed -n 's/^[A-Z_]*_API [^(]* \**\([A-Za-z0-9]*\)(.*/\1/p' "$prefix"/include/Kiv*.h | sort -u > "$work/declared"
for library in KivBARCODE KivIMAGE KivPDF; do
  nm -D --defined-only "$libdir/lib$library.so" | awk '{print $3}' | sort -u > "$work/exported"
  extra=$(comm -23 "$work/exported" "$work/declared")
  [ -z "$extra" ] || fail "lib$library exports undocumented symbols: $extra"
done
[ "$(wc -l < "$work/declared")" -gt 100 ] || fail "declarations not found in the headers"

zint -b QRCODE -d "INSTALLED" --scale 3 -o "$work/qr.png" >/dev/null

export PKG_CONFIG_PATH="$libdir/pkgconfig"
[ "$(pkg-config --modversion kivbarcode)" = "$version" ] || fail "pkg-config version"
# shellcheck disable=SC2046
cc -Wall -Wextra -Werror -o "$work/read_pc" "$source_dir/examples/read_barcodes.c" \
  $(pkg-config --cflags --libs kivbarcode) -Wl,-rpath,"$libdir"
[ "$("$work/read_pc" "$work/qr.png")" = "15 INSTALLED" ] || fail "pkg-config consumer"

cmake -S "$source_dir/examples/cmake" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_BUILD_RPATH="$libdir" >/dev/null
cmake --build "$work/consumer" >/dev/null
[ "$("$work/consumer/read_barcodes" "$work/qr.png")" = "15 INSTALLED" ] || fail "CMake consumer"

# The installed library finds the installed PDF extension beside it.
/usr/bin/python3 -c "from PIL import Image; import sys; Image.open(sys.argv[1]).convert('L').save(sys.argv[2], resolution=150)" \
  "$work/qr.png" "$work/qr.pdf"
out=$("$prefix/bin/kivbarcode" "$work/qr.pdf") || fail "installed kivbarcode on a PDF"
[ "$out" = "$(printf '%s\t1\tqrcode\tINSTALLED' "$work/qr.pdf")" ] || fail "installed kivbarcode on a PDF: $out"

out=$(KIVBARCODE="$prefix/bin/kivbarcode" "$source_dir/examples/read_barcodes.sh" "$work/qr.png") || fail "CLI example"
echo "$out" | grep -q '"text":"INSTALLED"' || fail "CLI example: $out"
echo "install test passed"
