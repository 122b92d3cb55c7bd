#!/bin/sh
# The command-line reader on one file: a tab-separated line, then a JSON object, per barcode.
set -e
kivbarcode=${KIVBARCODE:-kivbarcode}
"$kivbarcode" -s qrcode,code128 "$1"
"$kivbarcode" -s qrcode,code128 --json "$1"
# Standard input, files without a name that tells their format, several files at once:
"$kivbarcode" -q -j 2 - "$1" < "$1" | cut -f 3,4
