#!/usr/bin/python3
"""Makes the hostile-input fixtures of the bounded-work bench into DIR (default build/bounded).

finders-4000.png, finders-16000.png  pages tiled with squares shaped like QR finder patterns
white-4000.png, white-16000.png      plain white grey pages
rgb-16000.png                        a 24-bit colour page (smooth colour fields, a few symbols)
pages-200.pdf, pages-200/NNN.pdf     200 pages of one Code 128 symbol each, and each page alone
pages-1000.tif, pages-1000/NNN.tif   1000 Group 4 pages of one Code 128 symbol each, and alone
cut-99.tif                           pages-1000.tif cut after 99% of its bytes

Needs zint, Pillow and numpy. Every file is the same on every run.
"""
import io
import os
import subprocess
import sys
import tempfile
import zlib

import numpy as np
from PIL import Image


def finder_tile(module):
    """One 7 x 7 module finder-like square (dark ring, light ring, dark 3 x 3 core) with a
    two-module light margin, as a 0/255 array."""
    cells = np.full((11, 11), 255, np.uint8)
    cells[2:9, 2:9] = 0
    cells[3:8, 3:8] = 255
    cells[4:7, 4:7] = 0
    return np.kron(cells, np.ones((module, module), np.uint8))


def finder_page(side, module=3):
    tile = finder_tile(module)
    reps = side // tile.shape[0] + 1
    return np.tile(tile, (reps, reps))[:side, :side]


def save_png(array, path, mode="L"):
    Image.fromarray(array, mode).save(path, optimize=False, compress_level=9)


def zint_symbol(text, scale=2):
    """A Code 128 symbol drawn by zint, as a PIL grey image."""
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "symbol.png")
        subprocess.run(["zint", "-b", "20", "--scale", str(scale), "--height", "40", "-d", text, "-o", out],
                       check=True, capture_output=True)
        return Image.open(out).convert("L")


def one_symbol_page(text, width=600, height=400):
    """A page-sized bi-level raster with one symbol in its upper half."""
    page = Image.new("L", (width, height), 255)
    symbol = zint_symbol(text)
    page.paste(symbol, ((width - symbol.width) // 2, 60))
    return page.point(lambda v: 255 if v >= 128 else 0).convert("1")


def rgb_page(side):
    """Four smooth colour fields (each row a gradient) and a few coloured symbols."""
    page = np.empty((side, side, 3), np.uint8)
    ramp = (np.arange(side, dtype=np.uint32) * 255 // (side - 1)).astype(np.uint8)
    half = side // 2
    fields = [(ramp, 200, 120), (220, ramp, 90), (160, 180, ramp), (ramp, ramp, 230)]
    for index, (r, g, b) in enumerate(fields):
        rows = slice((index // 2) * half, (index // 2 + 1) * half)
        cols = slice((index % 2) * half, (index % 2 + 1) * half)
        for channel, value in enumerate((r, g, b)):
            page[rows, cols, channel] = value[cols] if isinstance(value, np.ndarray) else value
    for index in range(4):
        symbol = np.array(zint_symbol("KIV-RGB-%d" % index, scale=6))
        y, x = 1000 + index * 3500, 1000 + index * 3000
        tint = np.array([(40, 40, 140), (120, 20, 20), (10, 90, 10), (0, 0, 0)][index], np.uint8)
        dark = symbol < 128
        block = page[y:y + symbol.shape[0], x:x + symbol.shape[1]]
        block[dark] = tint
        block[~dark] = 250
    return page


class PdfWriter:
    """The smallest PDF that holds pages of one 1-bit Flate image each, drawn over the page."""

    def __init__(self):
        self.objects = []

    def add(self, body):
        self.objects.append(body)
        return len(self.objects)

    def bytes(self, page_ids):
        kids = " ".join("%d 0 R" % i for i in page_ids)
        pages = self.add(b"<< /Type /Pages /Kids [" + kids.encode() + b"] /Count %d >>" % len(page_ids))
        for i in page_ids:
            self.objects[i - 1] = self.objects[i - 1].replace(b"/Parent 0 0 R", b"/Parent %d 0 R" % pages)
        catalog = self.add(b"<< /Type /Catalog /Pages %d 0 R >>" % pages)
        out = io.BytesIO()
        out.write(b"%PDF-1.4\n")
        offsets = []
        for number, body in enumerate(self.objects, 1):
            offsets.append(out.tell())
            out.write(b"%d 0 obj\n" % number + body + b"\nendobj\n")
        xref = out.tell()
        out.write(b"xref\n0 %d\n0000000000 65535 f \n" % (len(self.objects) + 1))
        for offset in offsets:
            out.write(b"%010d 00000 n \n" % offset)
        out.write(b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" %
                  (len(self.objects) + 1, catalog, xref))
        return out.getvalue()

    def stream(self, dictionary, data):
        return self.add(dictionary + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream")

    def page(self, raster, points):
        """A page of points[0] x points[1] points, the raster drawn over all of it."""
        w, h = raster.size
        pw, ph = points
        packed = zlib.compress(raster.tobytes(), 9)
        image = self.stream(b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray "
                            b"/BitsPerComponent 1 /Filter /FlateDecode" % (w, h), packed)
        content = self.stream(b"<<", b"q %d 0 0 %d 0 0 cm /I Do Q" % (pw, ph))
        return self.add(b"<< /Type /Page /Parent 0 0 R /MediaBox [0 0 %d %d] /Resources << /XObject << /I %d 0 R "
                        b">> >> /Contents %d 0 R >>" % (pw, ph, image, content))


def write_pdf(path, rasters):
    writer = PdfWriter()
    # 72 points an inch, rendered at 300 dpi: the page comes out at the raster's own size.
    ids = [writer.page(raster, (raster.width * 72 // 300, raster.height * 72 // 300)) for raster in rasters]
    with open(path, "wb") as out:
        out.write(writer.bytes(ids))


def page_text(index):
    return "PAGE-%04d" % (index + 1)


def main():
    target = sys.argv[1] if len(sys.argv) > 1 else "build/bounded"
    os.makedirs(target, exist_ok=True)
    path = lambda name: os.path.join(target, name)

    for side in (4000, 16000):
        save_png(finder_page(side), path("finders-%d.png" % side))
        save_png(np.full((side, side), 255, np.uint8), path("white-%d.png" % side))
    save_png(rgb_page(16000), path("rgb-16000.png"), "RGB")

    pdf_pages = [one_symbol_page(page_text(i)) for i in range(200)]
    write_pdf(path("pages-200.pdf"), pdf_pages)
    os.makedirs(path("pages-200"), exist_ok=True)
    for i, raster in enumerate(pdf_pages):
        write_pdf(path("pages-200/%03d.pdf" % (i + 1)), [raster])

    tiff_pages = [one_symbol_page(page_text(i)) for i in range(1000)]
    tiff_pages[0].save(path("pages-1000.tif"), save_all=True, append_images=tiff_pages[1:], compression="group4")
    os.makedirs(path("pages-1000"), exist_ok=True)
    for i, raster in enumerate(tiff_pages):
        raster.save(path("pages-1000/%04d.tif" % (i + 1)), compression="group4")
    whole = open(path("pages-1000.tif"), "rb").read()
    with open(path("cut-99.tif"), "wb") as out:
        out.write(whole[:len(whole) * 99 // 100])


if __name__ == "__main__":
    main()
