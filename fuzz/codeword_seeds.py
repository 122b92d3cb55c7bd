"""Seed inputs for the codeword harnesses, each in its harness's layout (see the harness sources):
valid streams of every mode or scheme, so that the fuzzer starts from inputs that reach the
deep branches.
    codeword_seeds.py OUTPUT_FOLDER        (writes qr_text/, dm_text/, ... beneath it)
"""
import os
import random
import sys

out = sys.argv[1]


def write(folder, name, data):
    os.makedirs(os.path.join(out, folder), exist_ok=True)
    with open(os.path.join(out, folder, name), 'wb') as f:
        f.write(bytes(data))


# QR Code bit streams: (mode, count bits at versions 1-9) segments, terminator, padding.
class Bits:
    def __init__(self):
        self.bits = []

    def put(self, value, count):
        self.bits += [(value >> (count - 1 - i)) & 1 for i in range(count)]

    def codewords(self, total):
        bits = self.bits + [0] * 4
        bits += [0] * (-len(bits) % 8)
        words = [int(''.join(map(str, bits[i:i + 8])), 2) for i in range(0, len(bits), 8)]
        pad = [0xEC, 0x11]
        while len(words) < total:
            words.append(pad[len(words) % 2])
        return words


ALNUM = '0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:'


def qr(name, segments, version=1, total=19):
    b = Bits()
    for kind, value in segments:
        if kind == 'numeric':
            b.put(1, 4)
            b.put(len(value), 10)
            for i in range(0, len(value), 3):
                group = value[i:i + 3]
                b.put(int(group), {3: 10, 2: 7, 1: 4}[len(group)])
        elif kind == 'alnum':
            b.put(2, 4)
            b.put(len(value), 9)
            for i in range(0, len(value) - 1, 2):
                b.put(45 * ALNUM.index(value[i]) + ALNUM.index(value[i + 1]), 11)
            if len(value) % 2:
                b.put(ALNUM.index(value[-1]), 6)
        elif kind == 'byte':
            b.put(4, 4)
            b.put(len(value), 8)
            for c in value:
                b.put(c, 8)
        elif kind == 'kanji':  # 13-bit values
            b.put(8, 4)
            b.put(len(value), 8)
            for v in value:
                b.put(v, 13)
        elif kind == 'hanzi':
            b.put(13, 4)
            b.put(1, 4)  # GB 2312 subset
            b.put(len(value), 8)
            for v in value:
                b.put(v, 13)
        elif kind == 'eci':
            b.put(7, 4)
            b.put(value, 8)
        elif kind == 'fnc1':
            b.put(5, 4)
        elif kind == 'append':
            b.put(3, 4)
            b.put(value, 16)
    write('qr_text', name, [version - 1] + b.codewords(total))


qr('numeric', [('numeric', '0123456789012')])
qr('alnum', [('alnum', 'KIV QR-CODE:1')])
qr('byte', [('byte', b'Kiv barcode')])
qr('kanji', [('kanji', [0x0ABC, 0x1234])])
qr('hanzi', [('hanzi', [0x0123, 0x0456])])
qr('eci-byte', [('eci', 26), ('byte', b'\xc3\xa9t\xc3\xa9')])
qr('fnc1-mixed', [('fnc1', 0), ('numeric', '0104'), ('alnum', 'AB'), ('byte', b'x')])
qr('append', [('append', 0x1234), ('byte', b'part')])
qr('v10-byte', [('byte', b'long segment count')], version=10, total=40)

# Data Matrix codewords: byte 0 the size index, then data codewords (pads 129 and randomised).
def dm(name, size_index, words, capacity):
    words = list(words)
    if len(words) < capacity:
        words.append(129)
    while len(words) < capacity:
        position = len(words) + 1
        pad = 129 + (149 * position) % 253 + 1
        words.append(pad - 254 if pad > 254 else pad)
    write('dm_text', name, [size_index] + words[:capacity])


def base256(data, start):
    words = [231]
    raw = [len(data)] + list(data)
    for i, v in enumerate(raw):
        position = start + 1 + i + 1
        words.append((v + (149 * position) % 255 + 1) % 256)
    return words


def c40_triplets(values):
    words = []
    for i in range(0, len(values) - 2, 3):
        v = 1600 * values[i] + 40 * values[i + 1] + values[i + 2] + 1
        words += [v // 256, v % 256]
    return words


dm('ascii', 3, [ord(c) + 1 for c in 'KIVDM'] + [130 + 12, 130 + 34], 18)
dm('c40', 5, [230] + c40_triplets([14 + 10, 14 + 8, 14 + 21, 4 + 3, 14 + 2, 3]) + [254], 30)
dm('text', 5, [239] + c40_triplets([14 + 10, 14 + 8, 14 + 21, 0, 1, 2]) + [254], 30)
dm('x12', 5, [238] + c40_triplets([14 + 10, 14 + 8, 3, 0, 1, 2]) + [254], 30)
dm('edifact', 5, [240, 0x2D, 0x25, 0x90, 0x7C], 30)
dm('base256', 6, base256(b'\x00\xffbytes', 0), 36)
dm('upper-shift-fnc1', 3, [232, 235, 66, ord('A') + 1], 18)
dm('macro-eci-append', 8, [236, ord('a') + 1, 241, 27, ord('b') + 1, 233, 0x12, 10, 20], 62)
dm('large', 23, [ord(c) + 1 for c in 'large symbol'] + [230] + c40_triplets([14, 15, 16]) * 40, 1558)

# PDF417: values as two little-endian bytes (900 text, 901/924 byte, 902 numeric, 927 ECI,
# 928 macro, 913 shift).
def pdf(name, values):
    data = []
    for v in values:
        data += [v & 0xFF, v >> 8]
    write('pdf417_text', name, data)


def text_pairs(letters):
    values = [ord(c) - ord('A') if c != ' ' else 26 for c in letters]
    if len(values) % 2:
        values.append(29)
    return [30 * values[i] + values[i + 1] for i in range(0, len(values), 2)]


def base900(number, count=None):
    digits = []
    while number:
        digits.insert(0, number % 900)
        number //= 900
    return digits or [0]


pdf('text', [900] + text_pairs('KIV PDF'))
pdf('text-submodes', text_pairs('AB') + [30 * 27 + 0, 30 * 28 + 25, 30 * 25 + 29, 30 * 10 + 28, 30 * 29 + 1])
pdf('byte901', [901, 1, 2, 3, 0x41])
pdf('byte924', [924] + base900(int.from_bytes(b'kivpdf', 'big'))[-5:])
pdf('numeric', [902] + base900(int('1' + '0123456789012345')))
pdf('eci-shift', [927, 26, 913, 200, 900] + text_pairs('ECI'))
pdf('macro', [928, 111, 100, 923, 0, 10, 20, 922])

# Linear values: choice, flags, then value + 16 each.
def code128(data):
    values = [104] + [ord(c) - 32 for c in data]
    check = (values[0] + sum(i * v for i, v in enumerate(values[1:], 1))) % 103
    return values + [check, 106]


def ean(digits):
    return [int(d) for d in digits]


linear = {
    'code39': (0, [43] + [10, 18, 31, 3, 9] + [43]),
    'code128': (1, code128('Kiv128')),
    'code128-c': (1, [105, 12, 34, 99, 100, 33, 98, 65, 102, (105 + 12 + 2 * 34 + 3 * 99 + 4 * 100 + 5 * 33 + 6 * 98 + 7 * 65 + 8 * 102) % 103, 106]),
    'itf': (2, ean('12345670')),
    'codabar': (3, [16, 1, 2, 3, 17]),
    'code11': (4, [11, 1, 2, 3, 10, 4, 5, 11]),
    'code93': (5, [47, 10, 18, 31, 12, 13, 48]),
    'ean13': (6, ean('5901234123457')),
    'ean8': (7, ean('96385074')),
    'upca': (8, ean('012345678905')),
    'upce': (9, [0, 1, 2, 3, 4, 5]),
    'addon2': (10, [ord('1'), ord('2')]),
    'addon5': (11, [ord(c) for c in '12345']),
}
for name, (choice, values) in linear.items():
    write('linear_text', name, [choice, 1] + [(v + 16) & 0xFF for v in values])

# Postal: byte 0 the symbology, then one byte per bar (two-state: the height; four-state: upper
# half in the low nibble, lower half in the high nibble).
POSTNET = ['11000', '00011', '00101', '00110', '01001', '01010', '01100', '10001', '10010', '10100']
digits = '123455'  # check digit 5
bars = '1' + ''.join(POSTNET[int(d)] for d in digits) + '1'
write('postal_text', 'postnet', [0] + [12 if b == '1' else 5 for b in bars])
write('postal_text', 'planet', [1] + [5 if b == '1' else 12 for b in bars])
rng = random.Random(18)
for name, choice, count in (('rm4scc', 2, 38), ('auspost37', 3, 37), ('auspost52', 3, 52), ('imail', 4, 65)):
    write('postal_text', name, [choice] + [rng.choice([0x11, 0x91, 0x19, 0x99]) for _ in range(count)])

# Reed-Solomon: round trips with errors in every field, blocks and interleaved symbols.
for field in range(3):
    write('reed_solomon', f'roundtrip-{field}', [field | 1 << 2, 10, 20] + list(range(20)) + [3, 7, 9, 200])
    write('reed_solomon', f'block-{field}', [field, 8] + [rng.randrange(256) for _ in range(30)])
write('reed_solomon', 'interleaved', [0 | 2 << 2, 3] + [rng.randrange(256) for _ in range(18)])
write('reed_solomon', 'roundtrip-max', [1 | 1 << 2, 72, 100] + [rng.randrange(256) for _ in range(200)])

# GF(929): round trips at several levels, with errors and erasures, and arbitrary matrices.
for level in (0, 1, 2, 5, 8):
    errors = []
    level_byte = 0xFE + level - 7 if level >= 7 else level
    for _ in range(3):
        errors += [rng.randrange(256), 0, rng.randrange(256)]
    write('gf929', f'roundtrip-{level}', [level_byte, 1, 30] + [rng.randrange(256) for _ in range(60)] + errors)
    write('gf929', f'matrix-{level}', [level_byte, 0, 2] + [rng.randrange(256) for _ in range(80)])
