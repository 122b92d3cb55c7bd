// Documents read by a renderer process of their own. Poppler and cairo abort the process on some
// hostile drawing; a renderer that dies takes only the page it was drawing with it, never the
// host that loaded KivPDF.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "kivpdf/PdfDocuments.h"
#include "kivpdf/RenderProtocol.h"

namespace kivpdf {

// The renderer's file name, looked for in the directory of the module holding KivPDF.
constexpr char kRendererName[] = "kivpdf-renderer";

// How long one answer of a renderer (a document's page count, a page's pixels, a page's image
// list) may take when the caller set no bound of its own: far beyond the few seconds of the
// largest page KivIMAGE takes, short enough that a renderer that never answers cannot hold a
// host for good.
constexpr int32_t kDefaultAnswerMilliseconds = 60000;

// Bounds the calling thread's later waits for renderers (PDFSetTimeLimits of KivPDF.h): every
// answer within answerMilliseconds of its request (0 or less: kDefaultAnswerMilliseconds) and
// within readMilliseconds from now (0 or less: no such bound). A renderer late with its answer is
// ended and its call fails as if it had died.
void SetWaitLimits(int32_t readMilliseconds, int32_t answerMilliseconds);
// The moment the answer to a request made now must have arrived under the calling thread's
// limits: the end of its read or the longest wait for one answer, whichever comes first.
WaitUntil AnswerDeadline();

// The renderer program beside this module, or "" when there is none (documents are then read in
// this process). Found from the module's own location only, never from the environment.
std::string RendererProgram();

// A descriptor of an unnamed in-memory file holding the size bytes at data, or -1.
int DocumentInMemoryFile(const void* data, int32_t size);

// Starts the renderer on the document at fd (taken, also on failure); nullptr when it did not
// start or could not read the document.
std::shared_ptr<PdfDocumentData> OpenIsolatedDocument(const std::string& program, int fd);

}  // namespace kivpdf
