"""Barcode recognition over the KivBARCODE library.

    import kivbarcode
    for result in kivbarcode.read("scan.png", symbologies=["qrcode", "code128"]):
        print(result.symbology, result.text, result.corners)

A source is a path, the bytes of an image or PDF file (BMP, PNG, JPEG, TIFF, PDF, GIF, WebP:
recognised by their content), a NumPy array (grey H x W, or H x W x 3 RGB, or H x W x 4 RGBA,
of uint8) or a PIL image. Reads of one Reader happen one at a time; different Readers may read
on different threads at once.
"""
import ctypes
import os
import threading
from dataclasses import dataclass
from typing import List, Optional, Tuple

from ._native import native

try:
    from ._version import __version__
except ImportError:  # run from the source tree
    __version__ = "0+source"

__all__ = ["read", "Reader", "Result", "DataMatrixInfo", "Error", "SYMBOLOGIES", "DIRECTIONS", "__version__"]


class Error(Exception):
    """A read that failed; the message is the library's error text (or the system's, for a file)."""


# Names of the command-line reader, their ids and the exports that switch them on.
SYMBOLOGIES = {
    "code39": (2, "fSetReadCode39"), "code128": (4, "fSetReadCode128"), "code93": (3, "fSetReadCode93"),
    "code11": (1, "fSetReadCode11"), "codabar": (5, "fSetReadCodabar"), "itf": (6, "fSetReadInter2of5"),
    "ean13": (9, "fSetReadEAN13"), "ean8": (7, "fSetReadEAN8"), "upca": (10, "fSetReadUPCA"),
    "upce": (8, "fSetReadUPCE"), "addon2": (11, "fSetReadAdd2"), "addon5": (12, "fSetReadAdd5"),
    "pdf417": (13, "fSetReadPDF417"), "datamatrix": (14, "fSetReadDataMatrix"), "qrcode": (15, "fSetReadQRCode"),
    "postnet": (16, "fSetReadPostNet"), "planet": (17, "fSetReadPlanet"), "rm4scc": (18, "fSetReadRM4SCC"),
    "australiapost": (19, "fSetReadAustraliaPost"), "intelligentmail": (20, "fSetReadIntelligentMail"),
}
_NAME_OF_ID = {ident: name for name, (ident, _) in SYMBOLOGIES.items()}
DIRECTIONS = ("right", "left", "up", "down")
_DIRECTION_SETTERS = ("fSetScanRight", "fSetScanLeft", "fSetScanUp", "fSetScanDown")

# Named options and the values the command-line reader accepts for them.
_OPTION_RANGES = {
    "QZREDUCER": (0, 3), "DILATE": (0, 1), "ERODE": (0, 1), "DESPECKLE": (0, 1),
    "THRESHOLD_FROM": (1, 255), "THRESHOLD_TO": (1, 255), "THRESHOLD_STEP": (1, 255),
    "PDF_RENDER_DPI": (1, 2400), "PDF_RENDER_FMT": (1, 3), "RECOVERY": (0, 1),
    "TIMEOUT": (0, 2**31 - 1), "PAGE_LIMIT": (0, 2**31 - 1), "PDF_RENDER_TIMEOUT": (0, 2**31 - 1),
}
_DATAMATRIX = 14
# Error texts of reads that ran but left work undone (TIMEOUT, PAGE_LIMIT): not failures.
_STOP_NOTES = ("The read stopped", "Only the first")
# ImageCreateFromPixels' limits, checked before pixels are copied for it.
_MAX_SIDE = 32767


@dataclass(frozen=True)
class DataMatrixInfo:
    columns: int
    rows: int
    errors_corrected: int


@dataclass(frozen=True)
class Result:
    """One barcode. text is the bytes decoded as UTF-8 when they are valid UTF-8, else as
    ISO-8859-1 (the default character set of the 8-bit symbologies); bytes are the exact bytes.
    corners are four (x, y) pixels in polygon order (a linear symbol: the two ends of its start
    edge, then those of its stop edge). direction: 1 right to left, 2 left to right, 3 bottom to
    top, 4 top to bottom, 0 for matrix symbols."""

    text: str
    bytes: bytes
    symbology: str
    symbology_id: int
    corners: Tuple[Tuple[int, int], ...]
    direction: int
    page: int
    datamatrix: Optional[DataMatrixInfo] = None

    def to_dict(self):
        """The fields of `kivbarcode --json` for this result, file excepted."""
        record = {
            "page": self.page, "symbology_id": self.symbology_id, "symbology": self.symbology,
            "text": self.text, "bytes_hex": self.bytes.hex(), "direction": self.direction,
            "corners": [list(point) for point in self.corners],
        }
        if self.datamatrix is not None:
            record["datamatrix"] = {"columns": self.datamatrix.columns, "rows": self.datamatrix.rows,
                                    "errors_corrected": self.datamatrix.errors_corrected}
        return record


def text_of(raw):
    try:
        return raw.decode("utf-8")
    except UnicodeDecodeError:
        return raw.decode("latin-1")


def format_of_content(head):
    """The KivIMAGE format code (1 to 4), 5 for PDF, "gif"/"webp" for formats decoded here, or
    None, from a file's first bytes."""
    if head.startswith(b"BM"):
        return 1
    if head.startswith(b"\x89PNG\r\n\x1a\n"):
        return 2
    if head.startswith(b"\xff\xd8\xff"):
        return 3
    if head[:4] in (b"II*\x00", b"MM\x00*"):
        return 4
    if head[:6] in (b"GIF87a", b"GIF89a"):
        return "gif"
    if head[:4] == b"RIFF" and head[8:12] == b"WEBP":
        return "webp"
    if b"%PDF-" in head[:1024]:
        return 5
    return None


class Reader:
    """A reader with fixed settings, for repeated reads; a context manager.

    symbologies: names of SYMBOLOGIES or "all" (default: all). directions: names of DIRECTIONS
    or "all" (default: all). barcodes: barcodes to read per page (default 100). page: 0 reads
    every page, n only page n (a page past the last raises Error). Further keywords: interval
    (1-1000), threshold (0-255), rect (left, top, right, bottom), error_check (bool), and the
    named options in either case (qzreducer=2, PDF_RENDER_DPI=200, ...)."""

    def __init__(self, symbologies="all", directions="all", barcodes=100, page=0, **options):
        self._native = native()
        self._lock = threading.Lock()
        self._barcodes = _in_range("barcodes", barcodes, 1, 10000)
        self._page = _in_range("page", page, 0, 2**31 - 1)
        settings = _settings(symbologies, directions, options)
        self._handle = self._native.barcode.fCreateReader()
        if self._handle == 0:
            raise Error("cannot create a reader")
        self._configure(settings)

    def _configure(self, settings):
        lib = self._native.barcode
        for name in settings["symbologies"]:
            getattr(lib, SYMBOLOGIES[name][1])(self._handle, 1)
        for setter, on in zip(_DIRECTION_SETTERS, settings["directions"]):
            getattr(lib, setter)(self._handle, int(on))
        lib.fSetScanInterval(self._handle, settings["interval"])
        lib.fSetThresholdLevel(self._handle, settings["threshold"])
        lib.fSetBarcodesToRead(self._handle, self._barcodes)
        lib.fSetScanPage(self._handle, self._page)
        lib.fSetErrorCheck(self._handle, int(settings["error_check"]))
        if settings["rect"] is not None:
            lib.fSetScanRect(self._handle, *settings["rect"])
        for name, value in settings["options"]:
            lib.fSetOption(self._handle, name.encode("ascii"), value)

    def close(self):
        if getattr(self, "_handle", 0):
            self._native.barcode.fDestroyReader(self._handle)
            self._handle = 0

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        try:
            self.close()
        except Exception:  # the interpreter may be shutting down
            pass

    def read(self, source) -> List[Result]:
        with self._lock:
            if not self._handle:
                raise Error("the reader is closed")
            if isinstance(source, (bytes, bytearray, memoryview)):
                return self._read_bytes(bytes(source))
            if isinstance(source, (str, os.PathLike)):
                return self._read_path(os.fspath(source))
            return self._read_pixels(*_pixels_of(source))

    # --- sources -------------------------------------------------------------------------------

    def _read_path(self, path):
        try:
            with open(path, "rb") as stream:
                head = stream.read(1024)
        except OSError as error:
            raise Error(os.strerror(error.errno) if error.errno else str(error)) from error
        kind = format_of_content(head)
        name = os.fsencode(path)
        if kind in ("gif", "webp"):
            with open(path, "rb") as stream:
                return self._read_pixels(*_pixels_of(_pil_image(stream.read())))
        lib, image = self._native.barcode, self._native.image
        if kind == 5:
            self._check_pdf_page(lambda pdf: pdf.PDFCreate(name))
            return self._finish(lib.fReadBarcodeEx(self._handle, name, 5))
        code = kind or 1  # unknown content: the image library says it cannot load it
        if self._page > 0:
            return self._read_image_page(image.ImageCreateFromFile(name, code))
        return self._finish(lib.fReadBarcodeEx(self._handle, name, code))

    def _read_bytes(self, data):
        if len(data) > 2**31 - 1:
            raise Error("the buffer is larger than 2 GiB")
        kind = format_of_content(data[:1024])
        if kind in ("gif", "webp"):
            return self._read_pixels(*_pixels_of(_pil_image(data)))
        lib, image = self._native.barcode, self._native.image
        buffer = ctypes.create_string_buffer(data, len(data))
        if kind == 5:
            self._check_pdf_page(lambda pdf: pdf.PDFCreateFromBuffer(buffer, len(data)))
            return self._finish(lib.fReadBarcodeBuffer(self._handle, buffer, len(data), 5))
        code = kind or 1
        if self._page > 0:
            return self._read_image_page(image.ImageCreateFromBuffer(buffer, len(data), code))
        return self._finish(lib.fReadBarcodeBuffer(self._handle, buffer, len(data), code))

    def _read_pixels(self, pixels, width, height, bpp, stride):
        if width <= 0 or height <= 0 or width > _MAX_SIDE or height > _MAX_SIDE:
            raise Error("Cannot load image file")
        image = self._native.image.ImageCreateFromPixels(pixels, width, height, bpp, stride, 1, None, 0)
        return self._read_image_page(image)

    def _read_image_page(self, image):
        """Reads the page asked for of an image made here, and destroys it."""
        lib, images = self._native.barcode, self._native.image
        if image == 0:
            raise Error("Cannot load image file")
        try:
            pages = images.ImageGetPageCount(image)
            if self._page > pages:
                # Past the last readable page of a document whose later pages were dropped as
                # damaged: the image library's account of the loss, as a read of every page says.
                damage = ctypes.create_string_buffer(500)
                images.ImageGetLastError(image, damage, len(damage))
                if damage.value:
                    raise Error("Cannot load image file: " + damage.value.decode("utf-8", "replace"))
                raise Error(_past_last_page(self._page, pages))
            if self._page > 0:
                images.ImageSetCurrentPage(image, self._page)
            count = lib.fReadBarcodeImage(self._handle, image)
            error = self._error_text()
            # A read stopped by TIMEOUT ran and keeps what it found, as a read of a file does.
            if count <= 0 and error and not error.startswith(_STOP_NOTES):
                raise Error(error)
            return self._results(count)
        finally:
            images.ImageDestroy(image)

    def _check_pdf_page(self, open_document):
        pdf = self._native.pdf
        if self._page <= 0 or pdf is None:
            return
        document = open_document(pdf)
        if document == 0:
            return  # the read that follows reports the library's own text
        pages = pdf.PDFGetPageCount(document)
        pdf.PDFDestroy(document)
        if self._page > pages:
            raise Error(_past_last_page(self._page, pages))

    # --- results -------------------------------------------------------------------------------

    def _finish(self, count):
        if count < 0:
            raise Error(self._error_text() or "the read failed")
        return self._results(count)

    def _error_text(self):
        buffer = ctypes.create_string_buffer(1000)
        self._native.barcode.fGetErrorText(self._handle, buffer, len(buffer))
        return buffer.value.decode("utf-8", "replace")

    def _results(self, count):
        lib, handle = self._native.barcode, self._handle
        results, per_page = [], {}
        for index in range(count):
            page = lib.fGetBarcodePage(handle, index)
            per_page[page] = per_page.get(page, 0) + 1
            if per_page[page] > self._barcodes:
                continue  # the passes may find more than asked for; a page gives at most that many
            needed = lib.fGetBarcodeString(handle, index, None, 0)
            raw = b""
            if needed > 0:
                buffer = ctypes.create_string_buffer(needed)
                if lib.fGetBarcodeString(handle, index, buffer, needed) == 0:
                    raw = buffer.raw[:needed - 1]
            ident = lib.fGetBarcodeType(handle, index)
            c = [ctypes.c_int16() for _ in range(8)]
            lib.fGetBarcodeBoundStart(handle, index, *[ctypes.byref(v) for v in c[:4]])
            lib.fGetBarcodeBoundEnd(handle, index, *[ctypes.byref(v) for v in c[4:]])
            points = [(c[2 * k].value, c[2 * k + 1].value) for k in range(4)]
            info = None
            if ident == _DATAMATRIX:
                info = DataMatrixInfo(lib.fGetBarcodeParams(handle, index, b"DM_DIM1"),
                                      lib.fGetBarcodeParams(handle, index, b"DM_DIM2"),
                                      lib.fGetBarcodeParams(handle, index, b"DM_NUM_ERRORS_CORRECTED"))
            results.append(Result(text=text_of(raw), bytes=raw, symbology=_NAME_OF_ID.get(ident, "unknown"),
                                  symbology_id=ident, corners=(points[0], points[1], points[3], points[2]),
                                  direction=lib.fGetBarcodeDirection(handle, index), page=page, datamatrix=info))
        return results


def read(source, symbologies="all", directions="all", barcodes=100, page=0, **options) -> List[Result]:
    """Reads the barcodes of one source with a reader made for this call (see Reader)."""
    with Reader(symbologies=symbologies, directions=directions, barcodes=barcodes, page=page, **options) as reader:
        return reader.read(source)


def _past_last_page(page, pages):
    return "page %d is past the last page (%d)" % (page, pages)


def _in_range(name, value, low, high):
    if isinstance(value, bool) or not isinstance(value, int) or not low <= value <= high:
        raise ValueError("%s must be an integer from %d to %d, got %r" % (name, low, high, value))
    return value


def _names(value, known, what):
    names = [value] if isinstance(value, str) else list(value)
    if not names:
        raise ValueError("no %s given" % what)
    chosen = []
    for name in names:
        if name == "all":
            chosen.extend(known)
        elif name in known:
            chosen.append(name)
        else:
            raise ValueError("unknown %s %r" % (what, name))
    return chosen


def _settings(symbologies, directions, options):
    chosen = set(_names(directions, DIRECTIONS, "direction"))
    settings = {
        "symbologies": _names(symbologies, list(SYMBOLOGIES), "symbology"),
        "directions": [name in chosen for name in DIRECTIONS],
        "interval": _in_range("interval", options.pop("interval", 3), 1, 1000),
        "threshold": _in_range("threshold", options.pop("threshold", 0), 0, 255),
        "error_check": bool(options.pop("error_check", False)),
        "rect": None,
        "options": [],
    }
    rect = options.pop("rect", None)
    if rect is not None:
        left, top, right, bottom = (_in_range("rect", int(v), 0, _MAX_SIDE) for v in rect)
        if left > right or top > bottom:
            raise ValueError("rect needs left <= right and top <= bottom, got %r" % (rect,))
        settings["rect"] = (left, top, right, bottom)
    for name, value in options.items():
        upper = name.upper()
        if upper not in _OPTION_RANGES:
            raise ValueError("unknown option %r" % name)
        settings["options"].append((upper, _in_range(upper, value, *_OPTION_RANGES[upper])))
    return settings


def _pil_image(data):
    import io

    from PIL import Image
    try:
        image = Image.open(io.BytesIO(data))
        image.load()
    except Exception as error:  # PIL raises many kinds for a damaged file
        raise Error("Cannot load image file") from error
    return image


def _pixels_of(source):
    """(pixels, width, height, bpp, stride) of a NumPy array or PIL image, rows top-down: 8-bit
    grey, or 24-bit BGR with any alpha composited on white, as the image library takes them."""
    if hasattr(source, "mode") and hasattr(source, "tobytes"):
        return _pixels_of_pil(source)
    try:
        import numpy
    except ImportError as error:
        raise TypeError("a source is a path, bytes, a NumPy array or a PIL image") from error
    if not isinstance(source, numpy.ndarray):
        raise TypeError("a source is a path, bytes, a NumPy array or a PIL image, not %s" % type(source).__name__)
    array = source
    if array.dtype == numpy.bool_:
        array = numpy.where(array, 255, 0).astype(numpy.uint8)
    if array.dtype != numpy.uint8:
        raise TypeError("pixel arrays must be uint8 (or bool), not %s" % array.dtype)
    if array.ndim == 3 and array.shape[2] == 1:
        array = array[:, :, 0]
    if array.ndim == 2:
        return _packed(numpy.ascontiguousarray(array).tobytes(), array.shape[1], array.shape[0], 8)
    if array.ndim != 3 or array.shape[2] not in (3, 4):
        raise TypeError("pixel arrays are H x W (grey), H x W x 3 (RGB) or H x W x 4 (RGBA)")
    rgb = array[:, :, :3].astype(numpy.uint16)
    if array.shape[2] == 4:
        alpha = array[:, :, 3:4].astype(numpy.uint16)
        rgb = (rgb * alpha + 255 * (255 - alpha)) // 255
    bgr = numpy.ascontiguousarray(rgb[:, :, ::-1].astype(numpy.uint8))
    return _packed(bgr.tobytes(), array.shape[1], array.shape[0], 24)


def _pixels_of_pil(image):
    """A PIL image as grey or BGR rows (PIL alone, NumPy not needed)."""
    from PIL import Image

    if image.mode in ("1", "L", "I;16", "I", "F"):
        grey = image.convert("L")
        return _packed(grey.tobytes(), grey.width, grey.height, 8)
    rgba = image.convert("RGBA")
    rgb = Image.new("RGB", rgba.size, (255, 255, 255))
    rgb.paste(rgba, mask=rgba.getchannel("A"))
    red, green, blue = rgb.split()
    return _packed(Image.merge("RGB", (blue, green, red)).tobytes(), rgb.width, rgb.height, 24)


def _packed(raw, width, height, bpp):
    """Rows packed back to back, top row first."""
    buffer = ctypes.create_string_buffer(raw, len(raw))
    return buffer, width, height, bpp, width * bpp // 8
