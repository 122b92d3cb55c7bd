"""Reads the barcodes in one file with the Python package: path, bytes and pixels alike."""
import sys

import kivbarcode

path = sys.argv[1]
for result in kivbarcode.read(path, symbologies=["qrcode", "code128"]):
    print(result.page, result.symbology, result.text, result.corners)
with open(path, "rb") as stream:
    data = stream.read()
with kivbarcode.Reader(symbologies="all", barcodes=5) as reader:  # one reader for many reads
    print([r.text for r in reader.read(data)])
try:
    kivbarcode.read(b"not an image")
except kivbarcode.Error as error:
    print("error:", error)
