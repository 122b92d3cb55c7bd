#!/usr/bin/python3
"""Makes a stress set of QR Code, Data Matrix and PDF417 images with known corners.

zint draws each symbol once at 8 pixels per module without quiet zone; the symbol is then mapped
onto the output image by a projective transform (scale, rotation at any angle, keystone
perspective), drawn at four times the output resolution and box-averaged down, so that module
sizes such as 1.5 pixels come out as a camera would see them. Lighting, blur, noise, contrast and
inversion are applied afterwards. Because the transform is known, the true corners of every
symbol are written beside the manifest (corners.tsv: top-left, top-right, bottom-right,
bottom-left of the symbol as zint draws it, in output pixels, and the module size).

Usage: /usr/bin/python3 bench/synthetic/make_stress2d.py OUTPUT_DIR
Writes OUTPUT_DIR/manifest.tsv (the shared bench's format, absolute paths) and corners.tsv.
Needs zint, numpy and PIL (Debian: zint, python3-numpy, python3-pil). Seeds are fixed.
"""
import math
import os
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image, ImageFilter

SOURCE_MODULE = 8  # pixels per module of the zint drawing
SUPERSAMPLE = 4
INK, PAPER = 30, 225

TEXT_300 = ("The quick brown fox jumps over the lazy dog 0123456789, said the reader; "
            "then it read the page again. ") * 3

# (symbology in the manifest, zint type, label, text)
SYMBOLS = [
    ('qrcode', 'QRCODE', 'short', 'HELLO WORLD 123'),
    ('qrcode', 'QRCODE', 'url', 'https://example.com/items?id=48213&lang=en-GB&ref=stress'),
    ('qrcode', 'QRCODE', 'long', TEXT_300[:220]),
    ('datamatrix', 'DATAMATRIX', 'short', 'DM 2024'),
    ('datamatrix', 'DATAMATRIX', 'mixed', 'Hello 123456 world, lot 77/B'),
    ('datamatrix', 'DATAMATRIX', 'long', TEXT_300[:150]),
    ('pdf417', 'PDF417', 'short', 'PDF417 stress'),
    ('pdf417', 'PDF417', 'long', TEXT_300[:160]),
]


class Variant:
    """How one symbol is placed and degraded."""

    def __init__(self, name, module, angle=0.0, keystone=1.0, margin=4.0, blur=0.0, noise=0.0,
                 gradient=0.0, contrast=(INK, PAPER), invert=False, spot=0.0, cylinder=0.0):
        self.name = name
        self.module = module      # output pixels per module
        self.angle = angle        # degrees, counter-clockwise as seen on screen
        self.keystone = keystone  # length of the symbol's right edge over its left edge
        self.margin = margin      # light margin around the symbol's bounding box, in modules
        self.blur = blur          # Gaussian sigma in output pixels
        self.noise = noise        # Gaussian noise sigma in grey levels
        self.gradient = gradient  # light falls by this fraction from one corner to the other
        self.contrast = contrast  # (ink, paper) grey levels
        self.invert = invert
        self.spot = spot          # glare: a bright spot lifting ink this far toward white at its centre
        self.cylinder = cylinder  # the symbol wrapped round a cylinder: half its width over the radius


def variants():
    v = []
    for module in (1.5, 2.0, 2.5, 3.0):
        v.append(Variant('size-m%.1f' % module, module))
    for angle in (7, 23, 38, 52, 71):
        v.append(Variant('rot%d-m3' % angle, 3.0, angle=angle))
    for angle in (17, 61):
        v.append(Variant('rot%d-m2' % angle, 2.0, angle=angle))
    for sigma, module in ((1.2, 3.0), (2.0, 3.0), (2.5, 4.0)):
        v.append(Variant('blur%.1f-m%.0f' % (sigma, module), module, blur=sigma))
    v.append(Variant('noise35-m3', 3.0, noise=35))
    v.append(Variant('gradient-m3', 3.0, gradient=0.75))
    v.append(Variant('gradient-rot29-m3', 3.0, angle=29, gradient=0.7))
    v.append(Variant('persp0.75-m3', 3.0, keystone=0.75))
    v.append(Variant('persp0.6-rot15-m4', 4.0, angle=15, keystone=0.6))
    v.append(Variant('inverted-m3', 3.0, invert=True))
    v.append(Variant('inverted-rot30-m3', 3.0, angle=30, invert=True))
    v.append(Variant('qz1-m3', 3.0, margin=1.0))
    v.append(Variant('lowcontrast-m3', 3.0, contrast=(110, 170)))
    v.append(Variant('mixed-m2', 2.0, angle=33, blur=0.9, noise=18, gradient=0.5))
    v.append(Variant('rot30-m1.5', 1.5, angle=30))
    v.append(Variant('persp0.6-m3', 3.0, keystone=0.6))
    v.append(Variant('persp0.5-rot40-m4', 4.0, angle=40, keystone=0.5))
    v.append(Variant('blur1.6-m3', 3.0, blur=1.6))
    v.append(Variant('spot-m3', 3.0, spot=0.8))
    v.append(Variant('cylinder-m3', 3.0, cylinder=1.0))
    v.append(Variant('cylinder-rot12-m3', 3.0, angle=12, cylinder=1.2))
    return v


def zint_bitmap(zint_type, text, work):
    """The symbol as a float array (0 dark, 1 light) at SOURCE_MODULE pixels per module."""
    path = os.path.join(work, 'symbol.png')
    subprocess.run(['zint', '-b', zint_type, '--scale', str(SOURCE_MODULE / 2), '--noquietzones',
                    '-d', text, '-o', path], check=True, stdout=subprocess.DEVNULL)
    grey = np.asarray(Image.open(path).convert('L'), dtype=np.float32) / 255.0
    return grey


def wrapped(symbol, turn):
    """The symbol as seen wrapped round a cylinder whose radius is half its width over turn,
    straight on: columns narrow toward both sides."""
    if not turn:
        return symbol
    height, width = symbol.shape
    radius = width / 2 / turn
    out_width = int(round(2 * radius * math.sin(turn)))
    xs = (np.arange(out_width) + 0.5 - out_width / 2) / radius
    source = width / 2 + radius * np.arcsin(np.clip(xs, -1, 1)) - 0.5
    low = np.clip(np.floor(source).astype(int), 0, width - 1)
    high = np.clip(low + 1, 0, width - 1)
    frac = (source - np.floor(source))[None, :]
    return symbol[:, low] * (1 - frac) + symbol[:, high] * frac


def homography(src, dst):
    """The 3x3 matrix taking the four src points to the four dst points."""
    rows = []
    for (x, y), (u, w) in zip(src, dst):
        rows.append([x, y, 1, 0, 0, 0, -u * x, -u * y, -u])
        rows.append([0, 0, 0, x, y, 1, -w * x, -w * y, -w])
    _, _, vt = np.linalg.svd(np.array(rows, dtype=np.float64))
    h = vt[-1].reshape(3, 3)
    return h / h[2, 2]


def symbol_corners(width, height, variant):
    """Output-pixel corners TL, TR, BR, BL (before the margin shift) of a width x height symbol
    given in source pixels."""
    s = variant.module / SOURCE_MODULE
    w, h = width * s, height * s
    # Keystone: the right edge shortened around its middle.
    k = variant.keystone
    pts = [(0, 0), (w, h * (1 - k) / 2), (w, h * (1 + k) / 2), (0, h)]
    a = math.radians(variant.angle)
    ca, sa = math.cos(a), math.sin(a)
    cx, cy = w / 2, h / 2
    # Counter-clockwise on screen with y pointing down.
    return [((x - cx) * ca + (y - cy) * sa, -(x - cx) * sa + (y - cy) * ca) for x, y in pts]


def draw(symbol, corners, size):
    """The symbol warped onto a light page of size (w, h) with the given output corners."""
    height, width = symbol.shape
    big = (size[0] * SUPERSAMPLE, size[1] * SUPERSAMPLE)
    src = [(0, 0), (width, 0), (width, height), (0, height)]
    dst = [(x * SUPERSAMPLE, y * SUPERSAMPLE) for x, y in corners]
    inverse = homography(dst, src)
    image = Image.fromarray((symbol * 255).astype(np.uint8), 'L')
    warped = image.transform(big, Image.PERSPECTIVE, tuple(inverse.flatten()[:8]), Image.BILINEAR,
                             fillcolor=255)
    return np.asarray(warped.reduce(SUPERSAMPLE), dtype=np.float32) / 255.0


def finish(light, variant, rng):
    """Grey levels, lighting, blur and noise applied to a page of light fractions."""
    ink, paper = variant.contrast
    grey = ink + (paper - ink) * light
    if variant.invert:
        grey = ink + paper - grey
    if variant.gradient:
        h, w = grey.shape
        ys, xs = np.mgrid[0:h, 0:w]
        grey = grey * (1 - variant.gradient * (xs / max(w - 1, 1) + ys / max(h - 1, 1)) / 2)
    if variant.spot:
        h, w = grey.shape
        ys, xs = np.mgrid[0:h, 0:w]
        glow = np.exp(-(((xs - 0.6 * w) / (0.25 * w)) ** 2 + ((ys - 0.4 * h) / (0.25 * h)) ** 2))
        grey = grey + (255 - grey) * variant.spot * glow
    if variant.blur:
        image = Image.fromarray(np.clip(grey, 0, 255).astype(np.uint8), 'L')
        grey = np.asarray(image.filter(ImageFilter.GaussianBlur(variant.blur)), dtype=np.float32)
    if variant.noise:
        grey = grey + rng.normal(0, variant.noise, grey.shape)
    return Image.fromarray(np.clip(np.rint(grey), 0, 255).astype(np.uint8), 'L')


def place(symbols, variant, angles):
    """Corners of each symbol laid left to right, each at its own angle, with the margin."""
    placed, x_offset, page_height = [], 0.0, 0.0
    margin = variant.margin * variant.module
    for symbol, angle in zip(symbols, angles):
        v = Variant(variant.name, variant.module, angle=angle, keystone=variant.keystone)
        corners = symbol_corners(symbol.shape[1], symbol.shape[0], v)
        xs, ys = [p[0] for p in corners], [p[1] for p in corners]
        dx, dy = x_offset + margin - min(xs), margin - min(ys)
        placed.append([(x + dx, y + dy) for x, y in corners])
        x_offset += max(xs) - min(xs) + margin
        page_height = max(page_height, max(ys) - min(ys) + 2 * margin)
    return placed, (int(math.ceil(x_offset + margin)), int(math.ceil(page_height)))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = os.path.abspath(sys.argv[1])
    os.makedirs(out, exist_ok=True)
    rng = np.random.default_rng(19)
    manifest = ['id\tpath\tsymbology\texpected_hex\tset']
    truth = ['id\tsymbology\texpected_hex\ttl_x\ttl_y\ttr_x\ttr_y\tbr_x\tbr_y\tbl_x\tbl_y\tmodule_px']
    with tempfile.TemporaryDirectory() as work:
        bitmaps = {(s[0], s[2]): zint_bitmap(s[1], s[3], work) for s in SYMBOLS}
        jobs = []
        for symbology, _, label, text in SYMBOLS:
            for variant in variants():
                jobs.append(('%s/%s-%s' % (symbology, variant.name, label), 'synth2d/%s-%s' % (
                    symbology, variant.name.split('-')[0]), variant, [(symbology, label, text)],
                    [variant.angle]))
        for symbology in ('qrcode', 'datamatrix', 'pdf417'):
            chosen = [s for s in SYMBOLS if s[0] == symbology]
            group = [(s[0], s[2], s[3]) for s in chosen][:3]
            jobs.append(('%s/multi-m3' % symbology, 'synth2d/%s-multi' % symbology,
                         Variant('multi-m3', 3.0, noise=10), group, [0, 15, -30][:len(group)]))
        for image_id, set_name, variant, group, angles in jobs:
            symbols = [wrapped(bitmaps[(sym, label)], variant.cylinder) for sym, label, _ in group]
            placed, size = place(symbols, variant, angles)
            light = np.ones((size[1], size[0]), dtype=np.float32)
            for symbol, corners in zip(symbols, placed):
                light = np.minimum(light, draw(symbol, corners, size))
            path = os.path.join(out, image_id + '.png')
            os.makedirs(os.path.dirname(path), exist_ok=True)
            finish(light, variant, rng).save(path)
            for (symbology, _, text), corners in zip(group, placed):
                data = text.encode('latin-1').hex()
                manifest.append('\t'.join((image_id, path, symbology, data, set_name)))
                truth.append('\t'.join([image_id, symbology, data] +
                                       ['%.2f' % c for point in corners for c in point] +
                                       ['%.2f' % variant.module]))
    with open(os.path.join(out, 'manifest.tsv'), 'w') as f:
        f.write('\n'.join(manifest) + '\n')
    with open(os.path.join(out, 'corners.tsv'), 'w') as f:
        f.write('\n'.join(truth) + '\n')
    print('make_stress2d: %d images, %d rows in %s' % (len(jobs), len(manifest) - 1, out))


if __name__ == '__main__':
    main()
