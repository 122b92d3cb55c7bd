// Rendered pixels into KivIMAGE images, in whichever process rendered them.
#pragma once

#include "KivPDF.h"
#include "kivpdf/PdfRender.h"

namespace kivpdf {

// A KivIMAGE image of the pixels (palette black and white for 1-bit, a grey ramp for 8-bit);
// 0 when they are not consistent.
ImageHandle MakeImage(const PagePixels& pixels);

}  // namespace kivpdf
