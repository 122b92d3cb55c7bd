// Documents read by a renderer process of their own. Poppler and cairo abort the process on some
// hostile drawing; a renderer that dies takes only the page it was drawing with it, never the
// host that loaded KivPDF.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "kivpdf/PdfDocuments.h"

namespace kivpdf {

// The renderer's file name, looked for in the directory of the module holding KivPDF.
constexpr char kRendererName[] = "kivpdf-renderer";

// The renderer program beside this module, or "" when there is none (documents are then read in
// this process). Found from the module's own location only, never from the environment.
std::string RendererProgram();

// A descriptor of an unnamed in-memory file holding the size bytes at data, or -1.
int DocumentInMemoryFile(const void* data, int32_t size);

// Starts the renderer on the document at fd (taken, also on failure); nullptr when it did not
// start or could not read the document.
std::shared_ptr<PdfDocumentData> OpenIsolatedDocument(const std::string& program, int fd);

}  // namespace kivpdf
