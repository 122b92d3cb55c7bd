#!/usr/bin/python3
"""Draws linear and retail symbols with random data at random module sizes, turns and damage, and
writes a manifest for the shared bench. Where the fixed corpus repeats a few texts at a few sizes,
this set gives every symbol its own text, module size (1.1 to 3.5 pixels, box-averaged from
zint's 4-pixel drawing, so most edges fall between pixels) and turn (a quarter turn and a tilt up
to 45 degrees), and sometimes blur, noise, low contrast or no quiet zone: misreads that need one
such combination show up here.

Usage: /usr/bin/python3 bench/synthetic/make_random_linear.py DIR [COUNT] [SEED]
(COUNT 3000 and SEED 11 by default; the same seed gives the same files.)

Ids are `<symbology>/<damage>-m<module>-<number>` (damage: the operations joined by "+", or
"plain"), sets `random/<symbology>`. Expected texts are in the library's form: Code 11 with its
two check characters, EAN/UPC with the check digit, UPC-E as its UPC-A expansion, EAN-13 never
starting with 0 (that is a UPC-A symbol, reported as one).
"""
import os
import random
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

from make_corpus import code11_checked, gtin_checked, upce_expanded

CODE39_CHARACTERS = '0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%'
SYMBOLOGIES = ['code39', 'code128', 'code93', 'code11', 'codabar', 'itf', 'ean13', 'ean8', 'upca', 'upce']


def random_symbol(rng, symbology):
    """zint's arguments and the expected text."""
    def pick(characters, low, high):
        return ''.join(rng.choice(characters) for _ in range(rng.randint(low, high)))
    digits = '0123456789'
    if symbology in ('code39', 'code93'):
        data = pick(CODE39_CHARACTERS, 3, 12).strip() or 'A1'
        return ['-b', symbology.upper(), '-d', data], data
    if symbology == 'code128':
        data = ''.join(chr(rng.randint(33, 126)) for _ in range(rng.randint(3, 16)))
        return ['-b', 'CODE128', '-d', data], data
    if symbology == 'code11':
        data = pick('0123456789-', 3, 14)
        return ['-b', 'CODE11', '-d', data], code11_checked(data, 2)
    if symbology == 'codabar':
        data = rng.choice('ABCD') + pick('0123456789-$:/.+', 3, 12) + rng.choice('ABCD')
        return ['-b', 'CODABAR', '-d', data], data
    if symbology == 'itf':
        data = pick(digits, 2, 2) + ''.join(rng.choice(digits) for _ in range(2 * rng.randint(1, 6)))
        return ['-b', 'C25INTER', '-d', data], data
    if symbology == 'ean13':
        data = rng.choice('123456789') + pick(digits, 11, 11)
        return ['-b', 'EANX', '-d', data], gtin_checked(data)
    if symbology == 'ean8':
        data = pick(digits, 7, 7)
        return ['-b', 'EANX', '-d', data], gtin_checked(data)
    if symbology == 'upca':
        data = pick(digits, 11, 11)
        return ['-b', 'UPCA', '-d', data], gtin_checked(data)
    data = pick(digits, 6, 6)
    return ['-b', 'UPCE', '-d', data], upce_expanded(data)


def draw(job):
    path, zint, module, turn, blur, noise, contrast, quiet = job
    source = path[:-4] + '-zint.png'
    zones = '--quietzones' if quiet else '--noquietzones'
    if subprocess.run(['zint', '--notext', '--scale', '2', zones] + zint + ['-o', source],
                      capture_output=True).returncode != 0:
        return False  # data zint refuses (some UPC-E digit rows)
    command = ['convert', source, '-colorspace', 'gray', '-bordercolor', 'white', '-border', '40' if quiet else '0',
               '-filter', 'box', '-resize', '%.2f%%' % (module / 4.0 * 100)]
    if turn:
        command += ['-background', 'white', '-rotate', '%.1f' % turn]
    if blur:
        command += ['-gaussian-blur', '0x%s' % blur]
    if contrast:
        command += ['+level', '30%,70%']
    if noise:
        command += ['-attenuate', '0.8', '+noise', 'Gaussian']
    subprocess.run(command + [path], check=True, capture_output=True)
    os.remove(source)
    return True


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    out = os.path.abspath(sys.argv[1])
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 3000
    rng = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 11)
    jobs, rows = [], []
    for number in range(count):
        symbology = SYMBOLOGIES[number % len(SYMBOLOGIES)]
        zint, text = random_symbol(rng, symbology)
        module = round(rng.uniform(1.1, 3.5), 2)
        tilt = rng.choice([0, rng.uniform(-45, 45)])
        turn = rng.choice([0, 0, 90, 180, 270]) + tilt
        blur = rng.choice([0, 0, round(rng.uniform(0.3, 1.3), 2)])
        noise = rng.random() < 0.25
        contrast = rng.random() < 0.2
        quiet = rng.random() < 0.8
        damage = [name for name, on in (('tilt', tilt), ('blur', blur), ('noise', noise), ('lowcontrast', contrast),
                                         ('noqz', not quiet)) if on]
        name = '%s-m%s-%04d' % ('+'.join(damage) or 'plain', module, number)
        os.makedirs(os.path.join(out, symbology), exist_ok=True)
        path = os.path.join(out, symbology, name + '.png')
        jobs.append((path, zint, module, turn, blur, noise, contrast, quiet))
        rows.append((symbology + '/' + name, path, symbology, text.encode('latin-1').hex(), 'random/' + symbology))
    with ThreadPoolExecutor(max(1, min(6, os.cpu_count() or 1))) as pool:
        drawn = list(pool.map(draw, jobs))
    with open(os.path.join(out, 'manifest.tsv'), 'w') as manifest:
        manifest.write('id\tpath\tsymbology\texpected_hex\tset\n')
        for row, ok in zip(rows, drawn):
            if ok:
                manifest.write('\t'.join(row) + '\n')
    print('make_random_linear: %d images in %s' % (sum(drawn), out))


if __name__ == '__main__':
    main()
