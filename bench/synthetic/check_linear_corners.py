#!/usr/bin/python3
"""Draws linear, retail (with add-ons) and postal symbols of known geometry, reads them with the
command-line reader and compares each result's corners and direction with where the symbol lies.

Usage: /usr/bin/python3 bench/synthetic/check_linear_corners.py KIVBARCODE_CLI [--keep DIR]

zint draws each symbol without text or quiet zone; the drawing is turned by each of a set of
angles (0, 90, 180, 270 and a few in between) and scaled to module sizes that the standard passes
read and to module sizes only the recovery reads (1 to 1.5 pixels; postal symbols 2.5 times
larger). Every image is read twice, with recovery and without it, so that each read is labelled
as the standard passes' ("std") or the recovery's alone ("rec").

Checks, per read: the text; the direction (the scan direction nearest to the symbol's reading
direction: 2 left to right, 1 right to left, 4 top to bottom, 3 bottom to top); points 1 and 2 at
the ends of the start edge and points 3 and 4 at the ends of the stop edge (error in modules,
BAD beyond 2), each pair with its smaller coordinate across the scan direction first (y for
rows, x for columns; "order" when not). A summary per symbology and per pass follows.
"""
import json
import math
import os
import subprocess
import sys
import tempfile
from collections import defaultdict

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_stress2d import SOURCE_MODULE, Variant, draw, finish, homography  # noqa: E402

# (reader's symbology names, zint type, data, expected texts of the symbol and of its add-on)
SYMBOLS = [
    ('code128', 'CODE128', 'KIV-4711-X', ['KIV-4711-X']),
    ('code39', 'CODE39', 'CODE39 TEST', ['CODE39 TEST']),
    ('code93', 'CODE93', 'CODE93TEST', ['CODE93TEST']),
    ('codabar', 'CODABAR', 'A40156B', ['A40156B']),
    ('itf', 'C25INTER', '12345678', ['12345678']),
    ('code11', 'CODE11', '0123-456', None),
    ('ean13', 'EANX', '590123412345', None),
    ('ean8', 'EANX', '9638507', None),
    ('upca', 'UPCA', '03600029145', None),
    ('upce', 'UPCE', '0654321', None),
    ('ean13,addon2', 'EANX', '590123412345+12', None),
    ('ean13,addon5', 'EANX', '590123412345+52495', None),
    ('postnet', 'POSTNET', '12345678901', None),
    ('rm4scc', 'RM4SCC', 'SN34RD1A', None),
    ('intelligentmail', 'USPS_IMAIL', '01234567094987654321-01234567891', None),
]
ANGLES = [0, 90, 180, 270, 12, 33, 104, 197, 286]
MODULES = [2.5, 1.3, 1.0]
# Postal bars are one module wide with one-module gaps and a tracker of two modules: they are drawn
# this much larger for the same reads.
POSTAL_SCALE = 2.5
POSTAL = ('POSTNET', 'RM4SCC', 'USPS_IMAIL')
MARGIN = 12  # modules of light around the symbol


def zint_symbol(zint_type, data, work):
    path = os.path.join(work, 'symbol.png')
    retail = ['--guarddescent=0'] if zint_type in ('EANX', 'UPCA', 'UPCE') else []
    subprocess.run(['zint', '-b', zint_type, '--scale', str(SOURCE_MODULE / 2), '--noquietzones', '--notext'] + retail +
                   ['-d', data, '-o', path], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return np.asarray(Image.open(path).convert('L'), dtype=np.float32) / 255.0


def outlines(symbol):
    """Source-pixel boxes (left, top, right, bottom) of the symbol and of an add-on after it: the
    dark area, split at a light gap of more than five modules."""
    dark = symbol < 0.5
    columns = np.where(dark.any(axis=0))[0]
    boxes, start = [], columns[0]
    for a, b in zip(columns[:-1], columns[1:]):
        if b - a > 5 * SOURCE_MODULE:
            boxes.append((start, a + 1))
            start = b
    boxes.append((start, columns[-1] + 1))
    out = []
    for left, right in boxes:
        rows = np.where(dark[:, left:right].any(axis=1))[0]
        out.append((left, rows[0], right, rows[-1] + 1))
    return out


def apply(h, x, y):
    u, v, w = h @ np.array([x, y, 1.0])
    return u / w, v / w


def page_of(symbol, module, angle):
    """The drawn page and the homography from source pixels to page pixels."""
    height, width = symbol.shape
    s = module / SOURCE_MODULE
    a = math.radians(angle)
    ca, sa = math.cos(a), math.sin(a)
    w, h = width * s, height * s
    pts = [((x - w / 2) * ca + (y - h / 2) * sa, -(x - w / 2) * sa + (y - h / 2) * ca)
           for x, y in [(0, 0), (w, 0), (w, h), (0, h)]]
    margin = MARGIN * module
    dx, dy = margin - min(p[0] for p in pts), margin - min(p[1] for p in pts)
    corners = [(x + dx, y + dy) for x, y in pts]
    size = (int(math.ceil(max(p[0] for p in corners) + margin)), int(math.ceil(max(p[1] for p in corners) + margin)))
    light = draw(symbol, corners, size)
    src = [(0, 0), (width, 0), (width, height), (0, height)]
    variant = Variant('linear', module, blur=0.3 * module, noise=3.0)
    return finish(light, variant, np.random.default_rng(7)), homography(src, corners)


def read(cli, path, symbologies, recovery):
    args = [cli, '--json', '-s', symbologies, path]
    if not recovery:
        args[1:1] = ['-o', 'RECOVERY=0']
    out = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout.decode()
    return [json.loads(line) for line in out.splitlines() if line.startswith('{')]


def expected_direction(h, box):
    left, top, right, bottom = box
    y = (top + bottom) / 2
    x0, y0 = apply(h, left, y)
    x1, y1 = apply(h, right, y)
    dx, dy = x1 - x0, y1 - y0
    if abs(dx) >= abs(dy):
        return 2 if dx > 0 else 1
    return 4 if dy > 0 else 3


def check(result, h, box, module):
    """(corner error in modules, order right) of a result against the symbol's box."""
    left, top, right, bottom = box
    start = [apply(h, left, top), apply(h, left, bottom)]
    stop = [apply(h, right, top), apply(h, right, bottom)]
    c = [tuple(p) for p in result['corners']]
    p1, p2, p4, p3 = c  # the reader prints points 1, 2, 4, 3
    def pair_error(a, b, ends):
        return min(max(math.dist(a, ends[0]), math.dist(b, ends[1])), max(math.dist(a, ends[1]), math.dist(b, ends[0])))
    error = max(pair_error(p1, p2, start), pair_error(p3, p4, stop)) / module
    across = 1 if result['direction'] in (1, 2) else 0
    order = p1[across] <= p2[across] and p3[across] <= p4[across]
    return error, order


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    cli = sys.argv[1]
    keep = sys.argv[sys.argv.index('--keep') + 1] if '--keep' in sys.argv else None
    stats = defaultdict(lambda: [0, 0, 0, 0, 0])  # (symbology, pass) -> reads, corner bad, order bad, direction bad, text bad
    with tempfile.TemporaryDirectory() as work:
        folder = keep or work
        os.makedirs(folder, exist_ok=True)
        for names, zint_type, data, texts in SYMBOLS:
            symbol = zint_symbol(zint_type, data, work)
            boxes = outlines(symbol)
            for module in MODULES:
                if zint_type in POSTAL:
                    module *= POSTAL_SCALE
                for angle in ANGLES:
                    image, h = page_of(symbol, module, angle)
                    name = '%s-%s-m%.1f-a%d' % (names.replace(',', '+'), zint_type, module, angle)
                    path = os.path.join(folder, name + '.png')
                    image.save(path)
                    standard = read(cli, path, names, False)
                    found = read(cli, path, names, True)
                    for index, r in enumerate(found):
                        # Results in order: the symbol, then its add-on.
                        is_addon = r['symbology'].startswith('addon')
                        box = boxes[-1] if is_addon and len(boxes) > 1 else boxes[0]
                        label = 'std' if any(s['bytes_hex'] == r['bytes_hex'] for s in standard) else 'rec'
                        error, order = check(r, h, box, module)
                        direction = expected_direction(h, box)
                        text_bad = texts is not None and not is_addon and r['text'] not in texts
                        s = stats[(r['symbology'], label)]
                        s[0] += 1
                        s[1] += error > 2
                        s[2] += not order
                        s[3] += r['direction'] != direction
                        s[4] += text_bad
                        bad = error > 2 or not order or r['direction'] != direction or text_bad
                        print('%s\t%s\t%s\t%s\ttext %s\tdir %d (want %d)\tcorner error %.2f modules%s' % (
                            'BAD' if bad else 'ok', name, label, r['symbology'], r['text'], r['direction'], direction,
                            error, '' if order else '\torder wrong'), flush=True)
                    if not found:
                        print('miss\t%s' % name, flush=True)
    for (symbology, label), (reads, corner, order, direction, text) in sorted(stats.items()):
        print('%s %s: %d reads, %d corners off by more than 2 modules, %d in the wrong order, %d wrong directions, '
              '%d wrong texts' % (symbology, label, reads, corner, order, direction, text))


if __name__ == '__main__':
    main()
