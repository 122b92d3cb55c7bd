import json
import re
import struct

import numpy
import pytest
from PIL import Image

import kivbarcode


def test_every_kind_of_source_reads_the_same(zint, tmp_path):
    path = zint("qr.png", "QRCODE", "PYTHON SOURCE")
    with open(path, "rb") as stream:
        data = stream.read()
    picture = Image.open(path)
    grey = numpy.asarray(picture.convert("L"))
    # An odd width, so that rows are not a multiple of 4 bytes long.
    rgb = numpy.asarray(picture.convert("RGB"))[:, :-1]
    rgba = numpy.dstack([rgb, numpy.full(rgb.shape[:2], 255, numpy.uint8)])
    picture.save(tmp_path / "qr.gif")
    picture.convert("RGB").save(tmp_path / "qr.webp", lossless=True)
    sources = [path, tmp_path / "qr.png", data, bytearray(data), grey, rgb, rgba, picture, str(tmp_path / "qr.gif"),
               (tmp_path / "qr.webp").read_bytes()]
    by_path = kivbarcode.read(path)
    assert [(r.text, r.symbology, r.page) for r in by_path] == [("PYTHON SOURCE", "qrcode", 1)]
    for source in sources:
        results = kivbarcode.read(source, symbologies=["qrcode"])
        assert [r.text for r in results] == ["PYTHON SOURCE"], type(source)
    assert kivbarcode.read(data)[0].corners == by_path[0].corners
    assert kivbarcode.read(grey)[0].corners == by_path[0].corners


def test_failures_raise_error_with_a_message(zint, tmp_path):
    with pytest.raises(kivbarcode.Error) as raised:
        kivbarcode.read(b"not an image")
    assert str(raised.value)
    cases = [
        (str(tmp_path / "missing.png"), {}, "No such file or directory"),
        (str(tmp_path), {}, "Is a directory"),
        (zint("one.png", "CODE128", "ONE"), {"page": 2}, "page 2 is past the last page (1)"),
    ]
    for source, settings, message in cases:
        with pytest.raises(kivbarcode.Error, match=re.escape(message)):
            kivbarcode.read(source, **settings)


def test_a_read_out_of_time_keeps_what_it_found_for_every_source(tmp_path):
    # A large textured page cannot be read within a millisecond: the read stops, it does not fail.
    page = (numpy.arange(3000 * 3000, dtype=numpy.uint32).reshape(3000, 3000) * 7919 % 40 + 200).astype(numpy.uint8)
    Image.fromarray(page).save(tmp_path / "page.png")
    for source in (page, str(tmp_path / "page.png"), Image.fromarray(page)):
        assert kivbarcode.read(source, TIMEOUT=1) == [], type(source)


@pytest.mark.parametrize("settings", [
    {"symbologies": ["nosuch"]}, {"directions": "sideways"}, {"barcodes": 0}, {"threshold": 300},
    {"interval": 0}, {"qzreducer": 9}, {"frobnicate": 1}, {"rect": (9, 0, 1, 5)}, {"page": -1},
])
def test_settings_are_range_checked(zint, settings):
    with pytest.raises(ValueError):
        kivbarcode.read(zint("ok.png", "CODE128", "OK"), **settings)


def test_text_is_decoded_as_the_symbology_defines(zint):
    # zint writes "café" in QR Code byte mode as ISO-8859-1, the symbology's default.
    result, = kivbarcode.read(zint("latin1.png", "QRCODE", "café"))
    assert result.text == "café"
    assert result.bytes == b"caf\xe9"


def test_pages_counts_and_the_command_line_agree(zint, tmp_path, cli):
    one = Image.open(zint("a.png", "QRCODE", "PAGE")).convert("L")
    row = Image.new("L", (one.width * 3, one.height), 255)
    for k in range(3):
        row.paste(one, (k * one.width, 0))
    code = Image.open(zint("b.png", "CODE128", "SECOND")).convert("L")
    tiff = tmp_path / "pages.tif"
    row.save(tiff, save_all=True, append_images=[code])

    results = kivbarcode.read(str(tiff))
    assert [(r.page, r.text) for r in results] == [(1, "PAGE")] * 3 + [(2, "SECOND")]
    assert [(r.page, r.text) for r in kivbarcode.read(str(tiff), barcodes=1)] == [(1, "PAGE"), (2, "SECOND")]
    assert [r.text for r in kivbarcode.read(str(tiff), page=2)] == ["SECOND"]

    status, out = cli("--json", str(tiff))
    assert status == 0
    expected = [json.loads(line) for line in out.splitlines()]
    for record in expected:
        del record["file"]
    assert [r.to_dict() for r in results] == expected


def _spoil_tiff_page(data, page):
    """The compression of a little-endian TIFF's page (from 0) set to a code no decoder knows."""
    data = bytearray(data)
    directory = struct.unpack_from("<I", data, 4)[0]
    for _ in range(page):
        directory = struct.unpack_from("<I", data, directory + 2 + 12 * struct.unpack_from("<H", data, directory)[0])[0]
    for entry in range(struct.unpack_from("<H", data, directory)[0]):
        at = directory + 2 + 12 * entry
        if struct.unpack_from("<H", data, at)[0] == 259:
            struct.pack_into("<H", data, at + 8, 34712)
    return bytes(data)


def test_a_page_lost_to_damage_is_reported_as_the_loss(zint, tmp_path):
    one = Image.open(zint("lost.png", "CODE128", "KEPT")).convert("L")
    tiff = tmp_path / "lost.tif"
    one.save(tiff, save_all=True, append_images=[one, one])
    damaged = _spoil_tiff_page(tiff.read_bytes(), 1)
    (tmp_path / "damaged.tif").write_bytes(damaged)
    for source in (damaged, str(tmp_path / "damaged.tif")):
        for page in (2, 3, 9):
            with pytest.raises(kivbarcode.Error, match="Cannot load image file: Page 2 was dropped"):
                kivbarcode.read(source, page=page)
    assert [r.text for r in kivbarcode.read(damaged, page=1)] == ["KEPT"]


def test_reader_is_reused_and_closed(zint):
    path = zint("r.png", "CODE39", "REUSED")
    with kivbarcode.Reader(symbologies="code39", directions=["right"]) as reader:
        assert [r.text for r in reader.read(path)] == ["REUSED"]
        assert [r.direction for r in reader.read(path)] == [2]
    with pytest.raises(kivbarcode.Error):
        reader.read(path)
    assert kivbarcode.read(path, symbologies="qrcode") == []
