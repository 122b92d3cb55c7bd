"""ctypes declarations of the C functions of libKivBARCODE, libKivIMAGE and libKivPDF.

The libraries are looked for in KIVBARCODE_LIBRARY_DIR, then in the package's lib/ folder, then
by soname on the system's library path."""
import ctypes
import glob
import os
import threading

_c_int32 = ctypes.c_int32
_lock = threading.Lock()
_loaded = None


class Native:
    """The loaded libraries with their argument and result types set."""

    def __init__(self, directory):
        self.directory = directory
        if directory:
            barcode_path = _one(directory, "libKivBARCODE.so.*") or os.path.join(directory, "libKivBARCODE.so")
            image_path = _one(directory, "libKivIMAGE.so.*") or os.path.join(directory, "libKivIMAGE.so")
        else:
            barcode_path, image_path = "libKivBARCODE.so.1", "libKivIMAGE.so.1"
        self.image = ctypes.CDLL(image_path)
        self.barcode = ctypes.CDLL(barcode_path)
        self._declare()
        self.pdf = self._load_pdf()

    def _declare(self):
        b, i = self.barcode, self.image
        handle = [_c_int32]
        _sig(b.fCreateReader, [], _c_int32)
        _sig(b.fDestroyReader, handle, None)
        for name in ("fSetScanInterval", "fSetThresholdLevel", "fSetBarcodesToRead", "fSetScanPage",
                     "fSetScanRight", "fSetScanLeft", "fSetScanUp", "fSetScanDown", "fSetErrorCheck"):
            _sig(getattr(b, name), [_c_int32, _c_int32], None)
        _sig(b.fSetScanRect, [_c_int32] * 5, None)
        _sig(b.fSetOption, [_c_int32, ctypes.c_char_p, _c_int32], None)
        _sig(b.fReadBarcodeEx, [_c_int32, ctypes.c_char_p, _c_int32], _c_int32)
        _sig(b.fReadBarcodeBuffer, [_c_int32, ctypes.c_void_p, _c_int32, _c_int32], _c_int32)
        _sig(b.fReadBarcodeImage, [_c_int32, _c_int32], _c_int32)
        _sig(b.fGetNumBarcodes, handle, _c_int32)
        _sig(b.fGetBarcodeString, [_c_int32, _c_int32, ctypes.c_void_p, ctypes.c_uint32], _c_int32)
        for name in ("fGetBarcodeType", "fGetBarcodeDirection", "fGetBarcodePage"):
            _sig(getattr(b, name), [_c_int32, _c_int32], _c_int32)
        corners = [_c_int32, _c_int32] + [ctypes.POINTER(ctypes.c_int16)] * 4
        _sig(b.fGetBarcodeBoundStart, corners, None)
        _sig(b.fGetBarcodeBoundEnd, corners, None)
        _sig(b.fGetBarcodeParams, [_c_int32, _c_int32, ctypes.c_char_p], _c_int32)
        _sig(b.fGetErrorText, [_c_int32, ctypes.c_char_p, _c_int32], None)
        _sig(i.ImageCreateFromFile, [ctypes.c_char_p, _c_int32], _c_int32)
        _sig(i.ImageCreateFromBuffer, [ctypes.c_void_p, _c_int32, _c_int32], _c_int32)
        _sig(i.ImageCreateFromPixels, [ctypes.c_void_p, _c_int32, _c_int32, _c_int32, _c_int32, _c_int32,
                                       ctypes.c_void_p, _c_int32], _c_int32)
        _sig(i.ImageDestroy, [_c_int32], None)
        _sig(i.ImageGetPageCount, [_c_int32], _c_int32)
        _sig(i.ImageSetCurrentPage, [_c_int32, _c_int32], _c_int32)
        _sig(i.ImageGetLastError, [_c_int32, ctypes.c_char_p, _c_int32], None)

    def _load_pdf(self):
        """The PDF extension beside the library, used here only to count pages."""
        directory = self.directory or os.path.dirname(_library_file(self.barcode))
        try:
            pdf = ctypes.CDLL(os.path.join(directory, "libKivPDF.so"))
        except OSError:
            return None
        _sig(pdf.PDFCreate, [ctypes.c_char_p], _c_int32)
        _sig(pdf.PDFCreateFromBuffer, [ctypes.c_void_p, _c_int32], _c_int32)
        _sig(pdf.PDFGetPageCount, [_c_int32], _c_int32)
        _sig(pdf.PDFDestroy, [_c_int32], None)
        return pdf


def _sig(function, argtypes, restype):
    function.argtypes = argtypes
    function.restype = restype


def _one(directory, pattern):
    matches = sorted(glob.glob(os.path.join(directory, pattern)), key=len)
    return matches[0] if matches else None


def _library_file(library):
    """The path the dynamic loader took the library from."""

    class DlInfo(ctypes.Structure):
        _fields_ = [("dli_fname", ctypes.c_char_p), ("dli_fbase", ctypes.c_void_p),
                    ("dli_sname", ctypes.c_char_p), ("dli_saddr", ctypes.c_void_p)]

    libdl = ctypes.CDLL(None)
    info = DlInfo()
    address = ctypes.cast(library.fCreateReader, ctypes.c_void_p)
    if libdl.dladdr(address, ctypes.byref(info)) and info.dli_fname:
        return os.fsdecode(info.dli_fname)
    return ""


def native():
    """The libraries, loaded on first use."""
    global _loaded
    with _lock:
        if _loaded is None:
            directory = os.environ.get("KIVBARCODE_LIBRARY_DIR")
            if not directory:
                packaged = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib")
                directory = packaged if os.path.isdir(packaged) else None
            _loaded = Native(directory)
        return _loaded
