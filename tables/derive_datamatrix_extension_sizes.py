#!/usr/bin/python3
"""Derives the attributes of the 18 rectangular extension sizes of Data Matrix ECC 200 from
symbols the fixture encoder (zint) makes, and writes datamatrix_extension_sizes.csv beside this
script in the columns of the standard size table.

Usage: tables/derive_datamatrix_extension_sizes.py [--no-cross-check]

For each size (zint's --dmre --vers=31..48):
- rows and columns: the symbol's module matrix;
- data regions: the interior columns that are solid dark with an alternating column to their left
  (a region's left finder bar beside the previous region's timing column), and the interior rows
  that are solid dark with an alternating row below them, in every one of several symbols;
- mapping matrix: the symbol less each region's finder and timing modules;
- total codewords: the mapping matrix's modules / 8; data codewords: the longest run of ASCII
  characters of one codeword each that zint still fits (then read back from the symbol);
- blocks: the one interleaving whose blocks are all Reed-Solomon codewords (zero syndromes).
Then every size is cross-checked: a zint symbol of each is decoded by zxing-cpp (libzxing-dev),
built here as a small program, and its text must come back.

The generated table is then turned into code by tools/generate_tables.py.
"""
import csv
import os
import random
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "datamatrix_extension_sizes.csv")
ZINT_VERSIONS = range(31, 49)
FIRST_INDEX = 30  # the extension sizes follow the 30 standard sizes


def zint_matrix(version, data):
    """The module matrix (rows of 0/1, 1 dark) of a zint symbol, or None when the data does not fit."""
    run = subprocess.run(["zint", "-b", "71", "--dmre", f"--vers={version}", "--dump", "-d", data],
                         capture_output=True, text=True)
    if run.returncode != 0 or not run.stdout.strip():
        return None
    matrix = []
    for line in run.stdout.split("\n"):
        hex_digits = line.replace(" ", "").strip()
        if not hex_digits:
            continue
        bits = bin(int(hex_digits, 16))[2:].zfill(4 * len(hex_digits))
        matrix.append([int(b) for b in bits])
    return matrix


def trim_width(matrix, columns):
    """zint's dump pads each row to whole bytes; keep the symbol's own columns."""
    return [row[:columns] for row in matrix]


def symbol_columns(version):
    """Columns of a size: zint's dump pads its rows with light modules to whole hex digits, so the
    symbol ends where its top timing row stops alternating (it ends light: every width is even)."""
    matrix = zint_matrix(version, "A")
    top = matrix[0]
    width = 1
    while width < len(top) and top[width] != top[width - 1]:
        width += 1
    return width


def alternates(values):
    return all(values[k] != values[k - 1] for k in range(1, len(values)))


def region_boundaries(matrices, rows, columns):
    """Interior column and row indices where a new region's solid finder bar starts."""
    vertical = [x for x in range(1, columns - 1)
                if all(all(m[y][x] for y in range(rows)) and alternates([m[y][x - 1] for y in range(rows)])
                       for m in matrices)]
    horizontal = [y for y in range(1, rows - 1)
                  if all(all(m[y][x] for x in range(columns)) and alternates(m[y + 1]) for m in matrices)]
    return vertical, horizontal


# Mapping-matrix placement of the codeword bits (codeword k, bit 1 = most significant .. 8).
def placement(nrow, ncol):
    grid = [[None] * ncol for _ in range(nrow)]

    def module(r, c, k, bit):
        if r < 0:
            r += nrow
            c += 4 - ((nrow + 4) % 8)
        if c < 0:
            c += ncol
            r += 4 - ((ncol + 4) % 8)
        # The column wrap can push a module below the last row (24-row mapping matrices of width
        # 36 and 44 only); it lands at the top, in the cells no other codeword takes.
        if r >= nrow:
            r -= nrow
        assert grid[r][c] is None, (nrow, ncol, r, c)
        grid[r][c] = (k, bit)

    def utah(r, c, k):
        for bit, (dr, dc) in enumerate([(-2, -2), (-2, -1), (-1, -2), (-1, -1), (-1, 0), (0, -2), (0, -1), (0, 0)], 1):
            module(r + dr, c + dc, k, bit)

    def corner(k, cells):
        for bit, (r, c) in enumerate(cells, 1):
            module(r, c, k, bit)

    k, row, col = 0, 4, 0
    while True:
        if row == nrow and col == 0:
            corner(k, [(nrow - 1, 0), (nrow - 1, 1), (nrow - 1, 2), (0, ncol - 2), (0, ncol - 1), (1, ncol - 1),
                       (2, ncol - 1), (3, ncol - 1)])
            k += 1
        if row == nrow - 2 and col == 0 and ncol % 4:
            corner(k, [(nrow - 3, 0), (nrow - 2, 0), (nrow - 1, 0), (0, ncol - 4), (0, ncol - 3), (0, ncol - 2),
                       (0, ncol - 1), (1, ncol - 1)])
            k += 1
        if row == nrow - 2 and col == 0 and ncol % 8 == 4:
            corner(k, [(nrow - 3, 0), (nrow - 2, 0), (nrow - 1, 0), (0, ncol - 2), (0, ncol - 1), (1, ncol - 1),
                       (2, ncol - 1), (3, ncol - 1)])
            k += 1
        if row == nrow + 4 and col == 2 and not ncol % 8:
            corner(k, [(nrow - 1, 0), (nrow - 1, ncol - 1), (0, ncol - 3), (0, ncol - 2), (0, ncol - 1),
                       (1, ncol - 3), (1, ncol - 2), (1, ncol - 1)])
            k += 1
        while True:
            if row < nrow and col >= 0 and grid[row][col] is None:
                utah(row, col, k)
                k += 1
            row -= 2
            col += 2
            if not (row >= 0 and col < ncol):
                break
        row += 1
        col += 3
        while True:
            if row >= 0 and col < ncol and grid[row][col] is None:
                utah(row, col, k)
                k += 1
            row += 2
            col -= 2
            if not (row < nrow and col >= 0):
                break
        row += 3
        col += 1
        if not (row < nrow or col < ncol):
            break
    return grid, k


def read_codewords(matrix, region_rows, region_cols, mapping_rows, mapping_cols):
    grid, count = placement(mapping_rows, mapping_cols)
    codewords = [0] * count
    for r in range(mapping_rows):
        for c in range(mapping_cols):
            if grid[r][c] is None:
                continue
            y = (r // region_rows) * (region_rows + 2) + r % region_rows + 1
            x = (c // region_cols) * (region_cols + 2) + c % region_cols + 1
            k, bit = grid[r][c]
            codewords[k] |= matrix[y][x] << (8 - bit)
    return codewords


# GF(256) with the ECC 200 polynomial x^8 + x^5 + x^3 + x^2 + 1.
EXP = [0] * 512
LOG = [0] * 256
value = 1
for i in range(255):
    EXP[i] = value
    LOG[value] = i
    value <<= 1
    if value & 0x100:
        value ^= 0x12D
for i in range(255, 512):
    EXP[i] = EXP[i - 255]


def syndromes_zero(block, ec_count):
    """The block (data then check codewords, highest power first) is a codeword of the code whose
    generator has the roots alpha^1 .. alpha^ec_count."""
    for j in range(1, ec_count + 1):
        s = 0
        for c in block:
            s = (EXP[LOG[s] + j] if s else 0) ^ c
        if s:
            return False
    return True


def blocks_of(codewords, data, ec):
    """Block counts whose de-interleaved blocks all check; the codewords interleave block by block."""
    found = []
    for blocks in range(1, 11):
        if data % blocks or ec % blocks:
            continue
        ok = all(syndromes_zero(codewords[b:data:blocks] + codewords[data + b::blocks], ec // blocks)
                 for b in range(blocks))
        if ok:
            found.append(blocks)
    return found


def data_capacity(version):
    """The longest run of '~' zint fits: one ASCII codeword each, the cheapest encodation for it."""
    low, high = 1, 1
    while zint_matrix(version, "~" * high) is not None:
        low, high = high, high * 2
    while high - low > 1:
        middle = (low + high) // 2
        if zint_matrix(version, "~" * middle) is not None:
            low = middle
        else:
            high = middle
    return low


def derive(version):
    columns = symbol_columns(version)
    generator = random.Random(version)
    samples = ["".join(generator.choice("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghijklmnopqrstuvwxyz") for _ in range(n))
               for n in (1, 3, 5, 7)]
    matrices = [trim_width(zint_matrix(version, s), columns) for s in samples]
    rows = len(matrices[0])
    vertical, horizontal = region_boundaries(matrices, rows, columns)
    regions_h, regions_v = len(vertical) + 1, len(horizontal) + 1
    assert columns % regions_h == 0 and rows % regions_v == 0, version
    region_cols, region_rows = columns // regions_h - 2, rows // regions_v - 2
    assert vertical == [k * (region_cols + 2) for k in range(1, regions_h)], (version, vertical)
    assert horizontal == [k * (region_rows + 2) - 1 for k in range(1, regions_v)], (version, horizontal)
    mapping_rows, mapping_cols = rows - 2 * regions_v, columns - 2 * regions_h
    total = mapping_rows * mapping_cols // 8
    data = data_capacity(version)
    ec = total - data
    full = trim_width(zint_matrix(version, "~" * data), columns)
    codewords = read_codewords(full, region_rows, region_cols, mapping_rows, mapping_cols)
    assert len(codewords) == total, version
    assert codewords[:data] == [127] * data, f"version {version}: the data codewords do not read back"
    blocks = set(blocks_of(codewords, data, ec))
    for m in matrices:
        blocks &= set(blocks_of(read_codewords(m, region_rows, region_cols, mapping_rows, mapping_cols), data, ec))
    assert len(blocks) == 1, (version, blocks)
    (block_count,) = blocks
    return {"rows": rows, "cols": columns, "region_rows": region_rows, "region_cols": region_cols,
            "regions_v": regions_v, "regions_h": regions_h, "mapping_rows": mapping_rows,
            "mapping_cols": mapping_cols, "data_per_block": data // block_count, "ec_per_block": ec // block_count,
            "blocks": block_count, "total_data": data, "total_ec": ec}


CROSS_CHECK_SOURCE = r"""
// Reads Data Matrix symbols given as module rows of 0/1 (one symbol per block, blank line
// between) and prints each text zxing-cpp decodes, or "-" when it reads none.
#define ZX_USE_UTF8 1
#include <ReadBarcode.h>
#include <iostream>
#include <string>
#include <vector>

static void Read(const std::vector<std::string>& rows) {
    const int scale = 4, quiet = 4;
    const int w = (static_cast<int>(rows[0].size()) + 2 * quiet) * scale;
    const int h = (static_cast<int>(rows.size()) + 2 * quiet) * scale;
    std::vector<unsigned char> pixels(static_cast<size_t>(w) * h, 255);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int my = y / scale - quiet, mx = x / scale - quiet;
            if (my >= 0 && mx >= 0 && my < static_cast<int>(rows.size()) && mx < static_cast<int>(rows[0].size()) &&
                rows[my][mx] == '1')
                pixels[static_cast<size_t>(y) * w + x] = 0;
        }
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::DataMatrix);
    const ZXing::Result result = ZXing::ReadBarcode({pixels.data(), w, h, ZXing::ImageFormat::Lum}, hints);
    std::cout << (result.isValid() ? result.text() : std::string("-")) << "\n";
}

int main() {
    std::vector<std::string> rows;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.empty()) {
            if (!rows.empty()) Read(rows);
            rows.clear();
        } else {
            rows.push_back(line);
        }
    }
    if (!rows.empty()) Read(rows);
}
"""


def cross_check(sizes):
    """Every size's zint symbol decodes with zxing-cpp to the text it was made from."""
    texts = {}
    blocks = []
    for version, size in zip(ZINT_VERSIONS, sizes):
        text = "Size %dx%d" % (size["rows"], size["cols"])
        matrix = trim_width(zint_matrix(version, text), size["cols"])
        texts[version] = text
        blocks.append("\n".join("".join(str(b) for b in row) for row in matrix))
    with tempfile.TemporaryDirectory() as work:
        source = os.path.join(work, "read.cpp")
        program = os.path.join(work, "read")
        with open(source, "w") as f:
            f.write(CROSS_CHECK_SOURCE)
        subprocess.run(["g++", "-std=c++17", "-O1", "-I/usr/include/ZXing", source, "-o", program, "-lZXing"],
                       check=True)
        run = subprocess.run([program], input="\n\n".join(blocks) + "\n", capture_output=True, text=True, check=True)
    read = run.stdout.split("\n")
    for k, version in enumerate(ZINT_VERSIONS):
        if read[k] != texts[version]:
            sys.exit(f"cross-check failed for zint size {version}: zxing-cpp read {read[k]!r}")
    print(f"cross-check: zxing-cpp read all {len(sizes)} sizes")


def main():
    sizes = [derive(v) for v in ZINT_VERSIONS]
    if "--no-cross-check" not in sys.argv:
        cross_check(sizes)
    fields = ["index", "rows", "cols", "region_rows", "region_cols", "regions_v", "regions_h", "mapping_rows",
              "mapping_cols", "data_per_block", "ec_per_block", "blocks", "total_data", "total_ec"]
    with open(OUT, "w", newline="") as f:
        writer = csv.DictWriter(f, fieldnames=fields, lineterminator="\n")
        writer.writeheader()
        for k, size in enumerate(sizes):
            writer.writerow({"index": FIRST_INDEX + k, **size})
    print(f"wrote {OUT}")


if __name__ == "__main__":
    main()
