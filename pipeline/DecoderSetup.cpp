/*
 * Gathers a recognition context's options and one page's size into decoder settings, and tests
 * which table rows apply.
 */
#include "pipeline/DecoderSetup.h"

#include <algorithm>

#include "image/BarImage.h"
#include "pipeline/RecognitionContext.h"

int32_t QuietZoneReducer(const RecognitionContext& context) {
    // An option of 0 gives 1, and 7 gives 3.
    return std::clamp(context.GetOptionValue("QZREDUCER"), 1, 3);
}

DecoderSetup MakeDecoderSetup(const RecognitionContext& context, int32_t quietZoneReducer, const BarImage& page) {
    const ScanRect& rect = page.Rect();
    // Values match fields by position, so keep to the struct's order.
    return DecoderSetup{quietZoneReducer,       context.errorCheck != 0, rect.right - rect.left,
                        rect.bottom - rect.top, context.symbologyFlags,  &page,
                        context.windowMemo.get(), context.RecoveryEnabled()};
}

bool BuildsForContext(const DecoderTableEntry& entry, const RecognitionContext& context) {
    // A row lacking either pointer never has its flag looked up.
    return entry.factory != nullptr && entry.traits != nullptr && context.ReadsFlag(entry.flag);
}
