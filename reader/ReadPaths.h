// The read paths: files and buffers (image formats and PDF), bitmaps, DIBs and image handles.
#pragma once

#include <cstdint>

#include "KivIMAGE.h"

class BarcodeReader;

enum ExtensionCode : int32_t {
    kFormatNone = 0, kFormatBmp = 1, kFormatPng = 2, kFormatJpeg = 3, kFormatTiff = 4, kFormatPdf = 5,
    kFormatFromName = 255
};

// Case-insensitive: bmp, png, jpg/jpeg, tif/tiff, pdf; anything else 0.
int32_t FormatFromExtension(const char* extension);
// A file (path) or a file image in memory (buffer, size); returns the count or -1.
int32_t ReadFile(BarcodeReader& reader, const char* path, const void* buffer, int32_t size, int32_t format);
// The host's image, on its current page; returns the count whatever the recognition reported.
int32_t ReadImageHandle(BarcodeReader& reader, ImageHandle image);
// A packed DIB: -1 when it makes no image, else the count.
int32_t ReadDib(BarcodeReader& reader, const void* dib);
// A bitmap with its palette: -1 when it makes no image or recognition fails, else the count.
int32_t ReadBitmap(BarcodeReader& reader, const KivBitmap* bitmap, const KivPalette* palette);
// Releases the process-wide PDF extension; the next PDF read loads it again.
void ReleasePdfExtension();
