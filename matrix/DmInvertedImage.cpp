#include "matrix/DmInvertedImage.h"

#include <algorithm>

namespace {

// A pixel is dark at t on the inverted page when 255 - v <= t, that is when it is light on the
// page at 254 - t: the page's run list at that threshold with light and dark exchanged.
int32_t PageThreshold(int32_t threshold) { return 254 - threshold; }

// Turns a run list (first run light, 0 when the line starts dark) into the list of the same
// runs with light and dark exchanged. The buffer holds one element more than the pixels, and a
// list that gains its leading 0 had none before, so it still fits.
int32_t ExchangeColours(int32_t* runs, int32_t count) {
    if (count <= 0) return count;
    if (runs[0] == 0) {
        std::copy(runs + 1, runs + count, runs);
        return count - 1;
    }
    std::copy_backward(runs, runs + count, runs + count + 1);
    runs[0] = 0;
    return count + 1;
}

}  // namespace

DmInvertedImage::DmInvertedImage(const BarImage& page) : BarImage(0), page_(page) {
    width_ = page.Width();
    height_ = page.Height();
    rect_ = page.Rect();
}

int32_t DmInvertedImage::RowRunsForward(int32_t* runs, int32_t y, int32_t threshold) const {
    return ExchangeColours(runs, page_.RowRunsForward(runs, y, PageThreshold(threshold)));
}

int32_t DmInvertedImage::RowRunsBackward(int32_t* runs, int32_t y, int32_t threshold) const {
    return ExchangeColours(runs, page_.RowRunsBackward(runs, y, PageThreshold(threshold)));
}

int32_t DmInvertedImage::ColumnRunsForward(int32_t* runs, int32_t x, int32_t threshold) const {
    return ExchangeColours(runs, page_.ColumnRunsForward(runs, x, PageThreshold(threshold)));
}

int32_t DmInvertedImage::ColumnRunsBackward(int32_t* runs, int32_t x, int32_t threshold) const {
    return ExchangeColours(runs, page_.ColumnRunsBackward(runs, x, PageThreshold(threshold)));
}

DmGreyRows GreyRowsOf(const BarImage& image) {
    if (const auto* inverted = dynamic_cast<const DmInvertedImage*>(&image)) {
        if (inverted->Page().GreyRows() == nullptr) return DmGreyRows{};
        return DmGreyRows{inverted->Page().GreyRows(), 0xFF};
    }
    return DmGreyRows{image.GreyRows(), 0};
}
