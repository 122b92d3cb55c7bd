#!/usr/bin/env python3
"""Generates the synthetic benchmark corpus and its manifest.tsv for kivbench.

Every symbol is drawn by zint at 1, 2, 3 and 4 pixels per module, with and without quiet zones;
copies at 2 and 3 pixels per module (with quiet zones) are degraded with ImageMagick. A few pages
with nothing to find test false results. Seeds are fixed, so two runs give the same pixels.

Usage: python3 bench/synthetic/make_corpus.py [OUTPUT_DIR]   (default build/synthetic)
"""
import concurrent.futures
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

# zint draws 1.5 and 2.5 pixel modules as alternating whole-pixel widths (1-2, 2-3), as a printer
# or a scaled screenshot does.
MODULE_SIZES = (1, 1.5, 2, 2.5, 3, 4)
DEGRADED_MODULE_SIZES = (2, 3)
PAGE_WIDTH, PAGE_HEIGHT = 2000, 1500
PAGE_LAYOUTS = 4  # text layouts of the embedding pages, used in turn
WORKERS = 4  # the machine is shared: at most four image jobs at a time

LONG_TEXT = ("The quick brown fox jumps over the lazy dog 0123456789, said the reader; "
             "then it read the page again. ") * 8


def code11_checked(data, checks):
    """Appends one check digit (C: mod 11 over weights 1-10 from the right) or two (then K: mod 11
    over weights 1-9 including C, zint's default); '-' has the value 10."""
    values = [10 if c == '-' else int(c) for c in data]
    for max_weight in (10, 9)[:checks]:
        check = sum(v * (i % max_weight + 1) for i, v in enumerate(reversed(values))) % 11
        values.append(check)
    return ''.join('-' if v == 10 else str(v) for v in values)


def gtin_checked(digits):
    """Appends the EAN/UPC check digit (weights 3 and 1 from the right)."""
    total = sum(int(d) * (3 if i % 2 == 0 else 1) for i, d in enumerate(reversed(digits)))
    return digits + str((10 - total % 10) % 10)


def upce_expanded(data):
    """The 12-digit UPC-A text of a UPC-E symbol given as 6 digits (number system 0) or 7."""
    system, d = ('0', data) if len(data) == 6 else (data[0], data[1:])
    last = d[5]
    if last in '012':
        body = d[0:2] + last + '0000' + d[2:5]
    elif last == '3':
        body = d[0:3] + '00000' + d[3:5]
    elif last == '4':
        body = d[0:4] + '00000' + d[4]
    else:
        body = d[0:5] + '0000' + last
    return gtin_checked(system + body)


class Case:
    """One symbol: the zint command that draws it and the rows the manifest expects."""

    def __init__(self, symset, label, zint_type, data, expected, extra=()):
        self.symset = symset
        self.label = label
        self.zint_type = zint_type
        self.data = data
        self.expected = expected  # [(manifest symbology, bytes)]
        self.extra = list(extra)


def latin(text):
    return text.encode('latin-1')


def cases():
    c = []
    for label, text in (('short', 'CODE39'), ('charset', 'ABC-123 $/+%.'),
                        ('long', '0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ')):
        c.append(Case('code39', label, 'CODE39', text, [('code39', latin(text))]))
    for label, text in (('short', 'Hello'), ('mixed', 'code128 Mixed 0123456789 !#'),
                        ('numeric', '123456789012')):
        c.append(Case('code128', label, 'CODE128', text, [('code128', latin(text))]))
    # FNC1 first and after the variable-length AI 10, both '?' in our text form.
    c.append(Case('code128', 'gs1', 'GS1_128', '[10]ABC[01]09501101530003',
                  [('code128', b'?10ABC?0109501101530003')]))
    # zint appends the C and K check characters; the reader removes them.
    for label, text in (('short', 'CODE93'), ('charset', 'TEST-93 $/+%.'),
                        ('long', '0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ')):
        c.append(Case('code93', label, 'CODE93', text, [('code93', latin(text))]))
    # The check digits stay in the text. zint's --vers=1 draws one (what the reader verifies unless
    # asked to check two), its default two (C and K).
    for label, text, checks in (('short', '123-45', 1), ('charset', '0123456789-', 1), ('long', '12345678901234', 1),
                                ('twochecks', '12345678901234', 2)):
        c.append(Case('code11', label, 'CODE11', text, [('code11', latin(code11_checked(text, checks)))],
                      ['--vers=1'] if checks == 1 else []))
    for label, text in (('short', 'A40156B'), ('charset', 'C-$:/.+0123456789D'), ('long', 'B12345678901234567890B')):
        c.append(Case('codabar', label, 'CODABAR', text, [('codabar', latin(text))]))
    # Even lengths: zint pads odd ones with a leading zero and adds no check digit.
    for label, text in (('short', '123456'), ('medium', '12345678901234'), ('long', '0123456789012345678901')):
        c.append(Case('itf', label, 'C25INTER', text, [('itf', latin(text))]))
    for label, text in (('a', '590123412345'), ('b', '400638133393'), ('c', '978020137962')):
        c.append(Case('ean13', label, 'EANX', text, [('ean13', latin(gtin_checked(text)))]))
    for label, text in (('a', '9638507'), ('b', '5512345'), ('c', '1234567')):
        c.append(Case('ean8', label, 'EANX', text, [('ean8', latin(gtin_checked(text)))]))
    for label, text in (('a', '03600029145'), ('b', '12345678901'), ('c', '72527273070')):
        c.append(Case('upca', label, 'UPCA', text, [('upca', latin(gtin_checked(text)))]))
    for label, text in (('a', '654321'), ('b', '123453'), ('c', '1987654')):
        c.append(Case('upce', label, 'UPCE', text, [('upce', latin(upce_expanded(text)))]))
    for label, main, addon in (('a', '590123412345', '12'), ('b', '400638133393', '99')):
        c.append(Case('addon2', label, 'EANX', main + '+' + addon,
                      [('ean13', latin(gtin_checked(main))), ('addon2', latin(addon))]))
    for label, main, addon in (('a', '978020137962', '52495'), ('b', '590123412345', '00012')):
        c.append(Case('addon5', label, 'EANX', main + '+' + addon,
                      [('ean13', latin(gtin_checked(main))), ('addon5', latin(addon))]))
    high_bytes = b'\xe9t\xe9 \xc3\xa9 \xff\x80\xa4 caf\xe9'
    escaped = ''.join('\\x%02X' % b if b > 127 else chr(b) for b in high_bytes)
    for label, text in (('numeric', '01234567890123456789012345678901234567890'),
                        ('alnum', 'HELLO WORLD $%*+-./: 0123456789'),
                        ('byte', 'Hello, world! https://example.com/?a=1&b=2')):
        c.append(Case('qrcode', label, 'QRCODE', text, [('qrcode', latin(text))]))
    c.append(Case('qrcode', 'highbytes', 'QRCODE', escaped, [('qrcode', high_bytes)], ['--binary', '--esc']))
    c.append(Case('qrcode', 'large', 'QRCODE', LONG_TEXT[:700], [('qrcode', latin(LONG_TEXT[:700]))]))
    for label, text in (('short', 'DATAMATRIX'), ('mixed', 'Hello 123456 world')):
        c.append(Case('datamatrix', label, 'DATAMATRIX', text, [('datamatrix', latin(text))]))
    c.append(Case('datamatrix', 'highbytes', 'DATAMATRIX', escaped, [('datamatrix', high_bytes)], ['--binary', '--esc']))
    c.append(Case('datamatrix', 'long', 'DATAMATRIX', LONG_TEXT[:300], [('datamatrix', latin(LONG_TEXT[:300]))]))
    for label, text in (('short', 'PDF417'), ('mixed', 'Hello, PDF417 0123456789')):
        c.append(Case('pdf417', label, 'PDF417', text, [('pdf417', latin(text))]))
    c.append(Case('pdf417', 'long', 'PDF417', LONG_TEXT[:300], [('pdf417', latin(LONG_TEXT[:300]))]))
    return c


def png_size(path):
    with open(path, 'rb') as f:
        header = f.read(24)
    return struct.unpack('>II', header[16:24])


def perspective_args(points):
    """ImageMagick arguments mapping four corners (source x, y, destination x, y each) on white."""
    return ['-virtual-pixel', 'white', '-background', 'white', '+distort', 'Perspective',
            ' '.join('%.1f' % p for p in points)]


def degradations():
    """name -> (ImageMagick arguments between input and output given the input size, extension)."""
    def perspective(w, h):
        # The left edge 85% as tall as the right, and the top pushed right by a tenth of the height.
        return perspective_args((0, 0, 0.1 * h, 0.075 * h, w, 0, w + 0.1 * h, 0,
                                 0, h, 0, 0.925 * h, w, h, w, h))

    return {
        'rot5': (lambda w, h: ['-background', 'white', '-rotate', '5'], 'png'),
        'rot20': (lambda w, h: ['-background', 'white', '-rotate', '20'], 'png'),
        # Tilts away from the easy angles: a scan line crosses bars at 7, 33 and 45 degrees.
        'rot7': (lambda w, h: ['-background', 'white', '-rotate', '7'], 'png'),
        'rot33': (lambda w, h: ['-background', 'white', '-rotate', '33'], 'png'),
        'rot45': (lambda w, h: ['-background', 'white', '-rotate', '45'], 'png'),
        'blur0.8': (lambda w, h: ['-gaussian-blur', '0x0.8'], 'png'),
        'blur1.5': (lambda w, h: ['-gaussian-blur', '0x1.5'], 'png'),
        # Black and white moved to 38 and 217 so that the noise (sigma about 30) is not clipped away.
        'noise': (lambda w, h: ['+level', '15%,85%', '-attenuate', '1.5', '+noise', 'Gaussian'], 'png'),
        'jpeg30': (lambda w, h: ['-quality', '30'], 'jpg'),
        # Bars grey 100 on a grey 160 background.
        'lowcontrast': (lambda w, h: ['+level', '39.2157%,62.7451%'], 'png'),
        'shear': (perspective, 'png'),
        'down0.6': (lambda w, h: ['-resize', '60%'], 'png'),
        'inverted': (lambda w, h: ['-negate'], 'png'),
    }


# Linear and retail symbols also get the harder degradations of photos, on 2-pixel modules.
STRESS_SYMSETS = ('code39', 'code128', 'code93', 'codabar', 'itf', 'ean13', 'ean8', 'upca', 'upce', 'addon5')
STRESS_MODULE_SIZE = 2


def stress_degradations():
    """name -> (ImageMagick arguments given the input size, extension), for STRESS_SYMSETS."""
    def steep_perspective(w, h):
        # Seen from the side: the left edge 65% as tall as the right.
        return perspective_args((0, 0, 0, 0.175 * h, w, 0, w, 0,
                                 0, h, 0, 0.825 * h, w, h, w, h))

    return {
        # Modules of 1.2 pixels, and of 1.5 pixels with the camera's blur.
        'small1.2': (lambda w, h: ['-resize', '60%', '-gaussian-blur', '0x0.5'], 'png'),
        'small1.5blur': (lambda w, h: ['-resize', '75%', '-gaussian-blur', '0x1.0'], 'png'),
        # Light falling from full at the right to a fifth at the left.
        'gradient': (lambda w, h: ['-fx', 'u*(0.2+0.8*i/w)'], 'png'),
        'rot2': (lambda w, h: ['-background', 'white', '-rotate', '2'], 'png'),
        'steepview': (steep_perspective, 'png'),
        # Blur, then noise, then 75% size: a dim, small photo.
        'blurnoise': (lambda w, h: ['-gaussian-blur', '0x1.0', '+level', '20%,80%', '-attenuate', '1.0',
                                    '+noise', 'Gaussian', '-resize', '75%'], 'png'),
    }


def write_pgm(path, width, height, pixels):
    with open(path, 'wb') as f:
        f.write(b'P5\n%d %d\n255\n' % (width, height))
        f.write(bytes(pixels))


def draw_text_lines(pixels, width, rng, top, bottom, left, right, ink):
    """Dark word-like blocks in lines, like a printed page seen from afar."""
    y = top
    while y + 14 < bottom:
        x = left + rng.randint(0, 40)
        line_end = right - rng.randint(0, 300)
        while x < line_end:
            word = rng.randint(12, 110)
            for yy in range(y, y + rng.choice((10, 12, 14))):
                row = yy * width
                for xx in range(x, min(x + word, line_end)):
                    pixels[row + xx] = ink
            x += word + rng.randint(6, 14)
        y += rng.choice((24, 26, 30))


def text_like_page(path, seed, width=1000, height=800):
    rng = random.Random(seed)
    pixels = bytearray([235]) * (width * height)
    draw_text_lines(pixels, width, rng, 40, height - 40, 60, width - 60, 40)
    write_pgm(path, width, height, pixels)


def random_bars_page(path, seed, width=1000, height=800, regular=False):
    """Vertical stripes: evenly spaced (a fence) or of random widths 1-4 px (barcode-like runs)."""
    rng = random.Random(seed)
    row = bytearray()
    dark = True
    while len(row) < width:
        run = 3 if regular else rng.randint(1, 4)
        row += bytearray([30 if dark else 225]) * run
        dark = not dark
    write_pgm(path, width, height, bytes(row[:width]) * height)


def page_background(path, seed):
    """A page that symbols are embedded in: text in the upper part, blank paper below."""
    rng = random.Random(seed)
    pixels = bytearray([215]) * (PAGE_WIDTH * PAGE_HEIGHT)
    draw_text_lines(pixels, PAGE_WIDTH, rng, 60, 560, 100, PAGE_WIDTH - 100, 60)
    write_pgm(path, PAGE_WIDTH, PAGE_HEIGHT, pixels)


def run(command):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if result.returncode != 0:
        raise RuntimeError('%s failed: %s' % (' '.join(command), result.stderr.decode(errors='replace')))
    # zint reports warnings with status 0; a missing file would only show later.


def convert(arguments):
    run(['convert'] + arguments[:-1] + ['-strip', '-depth', '8', arguments[-1]])


def main():
    out = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else 'build/synthetic')
    for tool in ('zint', 'convert'):
        if shutil.which(tool) is None:
            sys.exit('make_corpus: %s is not installed' % tool)
    os.makedirs(out, exist_ok=True)
    work = tempfile.mkdtemp(prefix='synthetic-', dir=out)
    rows = []  # (id, path, symbology, hex, set)
    base_jobs, degraded_jobs, page_jobs = [], [], []
    symbol_cases = cases()
    degraded = degradations()
    stress = stress_degradations()
    page_pgms = [os.path.join(work, 'page-%d.pgm' % i) for i in range(PAGE_LAYOUTS)]
    for seed, page_pgm in enumerate(page_pgms):
        page_background(page_pgm, 1500 + seed)
    embed_rng = random.Random(2000)

    for case in symbol_cases:
        folder = os.path.join(out, case.symset)
        os.makedirs(folder, exist_ok=True)
        for module in MODULE_SIZES:
            for quiet in ('clean', 'noqz'):
                name = '%s-m%g-%s' % (quiet, module, case.label)
                path = os.path.join(folder, name + '.png')
                zint = ['zint', '-b', case.zint_type, '--scale', str(module / 2),
                        '--quietzones' if quiet == 'clean' else '--noquietzones'] + case.extra + ['-d', case.data, '-o', path]
                base_jobs.append(zint)
                for symbology, data in case.expected:
                    rows.append(('%s/%s' % (case.symset, name), '%s/%s.png' % (case.symset, name),
                                 symbology, data.hex(), 'synth/%s-%s' % (case.symset, quiet)))
        for module in DEGRADED_MODULE_SIZES:
            source = os.path.join(folder, 'clean-m%d-%s.png' % (module, case.label))
            kinds = list(degraded.items()) + [('embedded', (None, 'png'))]
            if case.symset in STRESS_SYMSETS and module == STRESS_MODULE_SIZE:
                kinds += list(stress.items())
            for degradation, (arguments, extension) in kinds:
                name = '%s-m%d-%s' % (degradation, module, case.label)
                target = os.path.join(folder, '%s.%s' % (name, extension))
                seed = len(degraded_jobs) + 1
                if degradation == 'embedded':
                    page_pgm = page_pgms[len(degraded_jobs) % PAGE_LAYOUTS]
                    job = ('embedded', source, (page_pgm, embed_rng.random(), embed_rng.random(), seed, target))
                else:
                    job = (degradation, source, (arguments, seed, target))
                degraded_jobs.append(job)
                for symbology, data in case.expected:
                    rows.append(('%s/%s' % (case.symset, name), '%s/%s.%s' % (case.symset, name, extension),
                                 symbology, data.hex(), 'synth/%s-%s' % (case.symset, degradation)))

    none_folder = os.path.join(out, 'none')
    os.makedirs(none_folder, exist_ok=True)
    for index in range(3):
        pages = {
            'noise-%d' % index: ['-size', '1000x800', 'xc:gray50', '-seed', str(100 + index),
                                 '-attenuate', str(2 + index), '+noise', 'Gaussian'],
            'plasma-%d' % index: ['-size', '1000x800', '-seed', str(200 + index), 'plasma:', '-colorspace', 'Gray'],
        }
        text_pgm = os.path.join(work, 'text-%d.pgm' % index)
        text_like_page(text_pgm, 300 + index)
        pages['text-%d' % index] = [text_pgm]
        for name, arguments in pages.items():
            page_jobs.append(arguments + [os.path.join(none_folder, name + '.png')])
    for name, regular, seed in (('fence', True, 400), ('bars-0', False, 401), ('bars-1', False, 402)):
        pgm = os.path.join(work, name + '.pgm')
        random_bars_page(pgm, seed, regular=regular)
        page_jobs.append([pgm, os.path.join(none_folder, name + '.png')])
    for job in page_jobs:
        name = os.path.splitext(os.path.basename(job[-1]))[0]
        rows.append(('none/' + name, 'none/%s.png' % name, 'none', '', 'synth/none-' + name.split('-')[0]))

    def degrade(job):
        kind, source, detail = job
        if kind == 'embedded':
            # Placed on the blank lower part of the page, then the whole page gets noise.
            page_pgm, across, down, seed, target = detail
            width, height = png_size(source)
            x = 50 + int(across * max(0, PAGE_WIDTH - 100 - width))
            y = 620 + int(down * max(0, PAGE_HEIGHT - 670 - height))
            convert([page_pgm, source, '-colorspace', 'Gray', '-geometry', '+%d+%d' % (x, y), '-composite',
                     '-seed', str(seed), '-attenuate', '0.6', '+noise', 'Gaussian', target])
            return
        arguments, seed, target = detail
        width, height = png_size(source)
        convert([source, '-colorspace', 'Gray', '-seed', str(seed)] + arguments(width, height) + [target])

    with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
        list(pool.map(run, base_jobs))
        list(pool.map(convert, page_jobs))
        list(pool.map(degrade, degraded_jobs))
    shutil.rmtree(work)

    with open(os.path.join(out, 'manifest.tsv'), 'w') as manifest:
        manifest.write('id\tpath\tsymbology\texpected_hex\tset\n')
        for row in rows:
            manifest.write('\t'.join(row) + '\n')
    images = len({row[0] for row in rows})
    print('make_corpus: %d images, %d rows in %s' % (images, len(rows), os.path.join(out, 'manifest.tsv')))


if __name__ == '__main__':
    main()
