#!/usr/bin/python3
"""Compares the corners and directions the command-line reader reports with the true corners
that make_stress2d.py wrote, for every symbol it reads.

Usage: /usr/bin/python3 bench/synthetic/check_corners.py KIVBARCODE_CLI STRESS_DIR [--rot] [-j N]

With --rot every image is also read turned by 90, 180 and 270 degrees (the true corners turned
alike); -j reads N images at a time. For each symbol read it prints the largest corner error in
modules and whether the outline starts at the corner the library's order puts first: for QR Code
and PDF417 the first point is the symbol's top-left corner and the second its bottom-left (a
PDF417 start edge), for Data Matrix only the positions are compared. Lines whose error exceeds
one module, or whose order is wrong, are marked BAD; a summary per symbology follows (reads,
corners off by more than half a module and by more than one, wrong orders), then the same per
symbology and degradation.
"""
import concurrent.futures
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


def degradation(image_id):
    """The variant of a stress image id such as 'qrcode/rot7-m3-short': 'rot7-m3'."""
    name = image_id.split('/', 1)[1]
    return name if name.startswith('multi') else name.rsplit('-', 1)[0]


def read_turned(cli, path, symbology, count, degrees, work):
    """The reads of one image turned clockwise by degrees (in a file of its own under work)."""
    target = path
    if degrees:
        target = os.path.join(work, '%s-r%d.png' % (path.replace('/', '_'), degrees))
        Image.open(path).rotate(-degrees, expand=True).save(target)
    return read(cli, target, symbology, count)


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    cli, folder = sys.argv[1], sys.argv[2]
    options = sys.argv[3:]
    rotations = (0, 90, 180, 270) if '--rot' in options else (0,)
    jobs = int(options[options.index('-j') + 1]) if '-j' in options else 1
    modules_of = {}
    truth = defaultdict(list)
    with open(os.path.join(folder, 'corners.tsv')) as f:
        next(f)
        for line in f:
            image_id, symbology, data, *coords = line.rstrip('\n').split('\t')
            c = [float(v) for v in coords]
            truth[image_id].append((symbology, data, [(c[0], c[1]), (c[2], c[3]), (c[4], c[5]), (c[6], c[7])]))
            modules_of[(image_id, data)] = c[8]
    # symbology (or symbology and degradation) -> reads, over half a module, over one, order bad
    stats = defaultdict(lambda: [0, 0, 0, 0])
    by_degradation = defaultdict(lambda: [0, 0, 0, 0])
    directions = defaultdict(lambda: defaultdict(int))
    with tempfile.TemporaryDirectory() as work, concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        tasks = []
        for image_id, symbols in sorted(truth.items()):
            path = os.path.join(folder, image_id + '.png')
            for degrees in rotations:
                tasks.append((image_id, symbols, path, degrees,
                              pool.submit(read_turned, cli, path, symbols[0][0], len(symbols), degrees, work)))
        for image_id, symbols, path, degrees, task in tasks:
            found = task.result()
            width, height = Image.open(path).size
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
                for s in (stats[symbology], by_degradation[(symbology, degradation(image_id))]):
                    s[0] += 1
                    s[1] += shape_error > 0.5
                    s[2] += position_bad
                    s[3] += order_bad
                directions[symbology][(degrees, r['direction'])] += 1
                mark = 'BAD' if position_bad or order_bad else 'ok'
                print('%s\t%s@r%d\t%s\tdir %d\tcorner error %.2f modules%s' % (
                    mark, image_id, degrees, symbology, r['direction'], shape_error,
                    '\torder wrong' if order_bad else ''))
    for symbology, (reads, half_bad, position_bad, order_bad) in sorted(stats.items()):
        print('%s: %d reads, %d with a corner off by more than half a module, %d by more than a module, '
              '%d in the wrong order; directions %s' % (
                  symbology, reads, half_bad, position_bad, order_bad, dict(sorted(directions[symbology].items()))))
    print('symbology\tdegradation\treads\tover 0.5\tover 1\torder wrong')
    for (symbology, name), (reads, half_bad, position_bad, order_bad) in sorted(by_degradation.items()):
        print('%s\t%s\t%d\t%d\t%d\t%d' % (symbology, name, reads, half_bad, position_bad, order_bad))


if __name__ == '__main__':
    main()
