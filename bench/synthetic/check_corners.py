#!/usr/bin/python3
"""Compares the corners and directions the command-line reader reports with the true corners
that make_stress2d.py wrote, for every symbol it reads.

Usage: /usr/bin/python3 bench/synthetic/check_corners.py KIVBARCODE_CLI STRESS_DIR [--rot]

With --rot every image is also read turned by 90, 180 and 270 degrees (the true corners turned
alike). For each symbol read it prints the largest corner error in modules and whether the
outline starts at the corner the library's order puts first: for QR Code and PDF417 the first
point is the symbol's top-left corner and the second its bottom-left (a PDF417 start edge), for
Data Matrix only the positions are compared. Lines whose error exceeds one module, or whose
order is wrong, are marked BAD; a summary per symbology follows.
"""
import json
import math
import os
import subprocess
import sys
import tempfile
from collections import defaultdict

from PIL import Image

SYMBOLOGY_FLAGS = {'qrcode': 'qrcode', 'datamatrix': 'datamatrix', 'pdf417': 'pdf417'}


def rotate_points(points, width, height, degrees):
    """Points of a width x height image turned clockwise by 90, 180 or 270 degrees."""
    out = []
    for x, y in points:
        if degrees == 90:
            out.append((height - y, x))
        elif degrees == 180:
            out.append((width - x, height - y))
        elif degrees == 270:
            out.append((y, width - x))
        else:
            out.append((x, y))
    return out


def read(cli, path, symbology, count):
    result = subprocess.run([cli, '--json', '-s', SYMBOLOGY_FLAGS[symbology], '-n', str(count), path],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    found = []
    for line in result.stdout.decode().splitlines():
        if line.startswith('{'):
            found.append(json.loads(line))
    return found


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    cli, folder = sys.argv[1], sys.argv[2]
    rotations = (0, 90, 180, 270) if '--rot' in sys.argv[3:] else (0,)
    modules_of = {}
    truth = defaultdict(list)
    with open(os.path.join(folder, 'corners.tsv')) as f:
        next(f)
        for line in f:
            image_id, symbology, data, *coords = line.rstrip('\n').split('\t')
            c = [float(v) for v in coords]
            truth[image_id].append((symbology, data, [(c[0], c[1]), (c[2], c[3]), (c[4], c[5]), (c[6], c[7])]))
            modules_of[(image_id, data)] = c[8]
    stats = defaultdict(lambda: [0, 0, 0, 0])  # symbology -> reads, position bad, order bad, direction seen
    directions = defaultdict(lambda: defaultdict(int))
    with tempfile.TemporaryDirectory() as work:
        for image_id, symbols in sorted(truth.items()):
            path = os.path.join(folder, image_id + '.png')
            width, height = Image.open(path).size
            for degrees in rotations:
                target = path
                if degrees:
                    target = os.path.join(work, 'r.png')
                    Image.open(path).rotate(-degrees, expand=True).save(target)
                found = read(cli, target, symbols[0][0], len(symbols))
                for symbology, data, points in symbols:
                    turned = rotate_points(points, width, height, degrees)
                    match = [r for r in found if r['bytes_hex'] == data]
                    if not match:
                        continue
                    r = match[0]
                    polygon = [tuple(p) for p in r['corners']]  # points 1, 2, 4, 3
                    expected = [turned[0], turned[3], turned[2], turned[1]]  # TL, BL, BR, TR
                    module = modules_of[(image_id, data)]
                    error = max(math.dist(p, q) for p, q in zip(polygon, expected)) / module
                    best = min(max(math.dist(polygon[(i + k) % 4], expected[i]) for i in range(4))
                               for k in range(4))
                    reversed_best = min(max(math.dist(polygon[::-1][(i + k) % 4], expected[i]) for i in range(4))
                                        for k in range(4))
                    shape_error = min(best, reversed_best) / module
                    order_bad = symbology != 'datamatrix' and error > shape_error + 0.5
                    position_bad = shape_error > 1.0
                    s = stats[symbology]
                    s[0] += 1
                    s[1] += position_bad
                    s[2] += order_bad
                    directions[symbology][(degrees, r['direction'])] += 1
                    mark = 'BAD' if position_bad or order_bad else 'ok'
                    print('%s\t%s@r%d\t%s\tdir %d\tcorner error %.2f modules%s' % (
                        mark, image_id, degrees, symbology, r['direction'], shape_error,
                        '\torder wrong' if order_bad else ''))
    for symbology, (reads, position_bad, order_bad, _) in sorted(stats.items()):
        print('%s: %d reads, %d with a corner off by more than a module, %d in the wrong order; directions %s' % (
            symbology, reads, position_bad, order_bad, dict(sorted(directions[symbology].items()))))


if __name__ == '__main__':
    main()
