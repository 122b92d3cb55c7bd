"""PDF documents for the PDF harness, written here because ImageMagick's policy usually forbids
writing PDF: a page of vector bars, and pages showing images as the extension meets them in
scans (8-bit grey and 1-bit Flate images, an image mask, a JPEG), one and two pages a document.
    pdf_seeds.py OUTPUT_FOLDER PGM_FILE... JPEG_FILE...
"""
import os
import sys
import zlib

out = sys.argv[1]
os.makedirs(out, exist_ok=True)


def document(pages):
    """pages: list of (width, height, content bytes, {name: image object body})."""
    objects = [None, None]  # catalog, pages tree
    kids = []
    for width, height, content, images in pages:
        resources = b''
        if images:
            names = []
            for name, body in images.items():
                objects.append(body)
                names.append(b'/%s %d 0 R' % (name.encode(), len(objects)))
            resources = b' /Resources << /XObject << ' + b' '.join(names) + b' >> >>'
        objects.append(b'<< /Length %d >>\nstream\n' % len(content) + content + b'\nendstream')
        contents = len(objects)
        objects.append(b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Contents %d 0 R%s >>'
                       % (width, height, contents, resources))
        kids.append(len(objects))
    objects[0] = b'<< /Type /Catalog /Pages 2 0 R >>'
    objects[1] = b'<< /Type /Pages /Kids [' + b' '.join(b'%d 0 R' % k for k in kids) + b'] /Count %d >>' % len(kids)
    data = b'%PDF-1.4\n'
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(data))
        data += b'%d 0 obj\n' % number + body + b'\nendobj\n'
    xref = len(data)
    data += b'xref\n0 %d\n0000000000 65535 f \n' % (len(objects) + 1)
    data += b''.join(b'%010d 00000 n \n' % o for o in offsets)
    data += b'trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n' % (len(objects) + 1, xref)
    return data


def image_page(width, height, body):
    content = b'q %d 0 0 %d 0 0 cm /Im0 Do Q' % (width, height)
    return (width, height, content, {'Im0': body})


def read_pgm(path):
    data = open(path, 'rb').read()
    fields, at = [], 2
    while len(fields) < 3:
        while data[at:at + 1].isspace():
            at += 1
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        fields.append(int(data[start:at]))
    return fields[0], fields[1], data[at + 1:]


def jpeg_size(data):
    at = 2
    while at + 9 < len(data):
        marker, length = data[at + 1], data[at + 2] << 8 | data[at + 3]
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            return data[at + 7] << 8 | data[at + 8], data[at + 5] << 8 | data[at + 6], data[at + 9]
        at += 2 + length
    return None


bars = ' '.join('%d 10 %d 60 re' % (10 + 3 * i, 1 + i % 3) for i in range(30))
with open(os.path.join(out, 'vector-bars.pdf'), 'wb') as f:
    f.write(document([(200, 80, ('0 g ' + bars + ' f').encode(), {})]))

pages = []
for path in sys.argv[2:]:
    if not os.path.isfile(path):  # an unmatched pattern of the caller (no corpus photos)
        continue
    name = os.path.splitext(os.path.basename(path))[0]
    if path.endswith('.pgm'):
        width, height, pixels = read_pgm(path)
        grey = b'<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray ' \
               b'/BitsPerComponent 8 /Filter /FlateDecode /Length %d >>\nstream\n' % (width, height, 0)
        packed = zlib.compress(pixels)
        grey = grey.replace(b'/Length 0', b'/Length %d' % len(packed)) + packed + b'\nendstream'
        stride = (width + 7) // 8
        bits = bytearray(stride * height)
        for y in range(height):
            for x in range(width):
                if pixels[y * width + x] >= 128:
                    bits[y * stride + x // 8] |= 0x80 >> (x % 8)
        packed_bits = zlib.compress(bytes(bits))
        mask = b'<< /Type /XObject /Subtype /Image /Width %d /Height %d /ImageMask true /Decode [1 0] ' \
               b'/Filter /FlateDecode /Length %d >>\nstream\n' % (width, height, len(packed_bits)) + packed_bits + \
               b'\nendstream'
        page = image_page(width, height, grey)
        pages.append(page)
        with open(os.path.join(out, name + '-grey.pdf'), 'wb') as f:
            f.write(document([page]))
        with open(os.path.join(out, name + '-mask.pdf'), 'wb') as f:
            f.write(document([image_page(width, height, mask)]))
    else:
        data = open(path, 'rb').read()
        size = jpeg_size(data)
        if size is None:
            continue
        width, height, components = size
        space = {1: b'/DeviceGray', 3: b'/DeviceRGB', 4: b'/DeviceCMYK'}.get(components, b'/DeviceRGB')
        body = b'<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace %s /BitsPerComponent 8 ' \
               b'/Filter /DCTDecode /Length %d >>\nstream\n' % (width, height, space, len(data)) + data + b'\nendstream'
        with open(os.path.join(out, name + '-dct.pdf'), 'wb') as f:
            f.write(document([image_page(width, height, body)]))
if len(pages) >= 2:
    with open(os.path.join(out, 'two-pages.pdf'), 'wb') as f:
        f.write(document(pages[:2]))
