/* Reads the barcodes in one image or PDF file and prints the symbology id and text of each. */
#include <stdio.h>

#include "KivBARCODE.h"

int main(int argc, char** argv) {
    if (argc != 2) return fprintf(stderr, "usage: %s FILE\n", argv[0]), 2;
    ReaderHandle reader = fCreateReader();
    fSetReadQRCode(reader, 1); /* a fresh reader reads no symbology until one is switched on */
    fSetReadCode128(reader, 1);
    int32_t count = fReadBarcode(reader, argv[1]);
    if (count < 0) {
        char error[1000];
        fGetErrorText(reader, error, sizeof error);
        fprintf(stderr, "%s: %s\n", argv[1], error);
    }
    for (int32_t i = 0; i < count; ++i) {
        char text[4096];
        if (fGetBarcodeString(reader, i, text, sizeof text) == 0) printf("%d %s\n", fGetBarcodeType(reader, i), text);
    }
    fDestroyReader(reader);
    return count > 0 ? 0 : 1;
}
