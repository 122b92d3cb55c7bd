#include "linear/ModuleQuantiser.h"

#include <algorithm>

#include "pipeline/DecoderSetup.h"

int64_t ModuleQuantiser::Pass(const int32_t* runs, int32_t n, int32_t m, bool leftToRight, int32_t flipIndex) {
    if (runs == nullptr || n < 1 || n > kMaxElements || m < 1) return kNoPattern;
    int64_t total = 0;
    for (int32_t j = 0; j < n; ++j) {
        if (runs[j] < 0) return kNoPattern;
        total += runs[j];
        scaled_[j] = static_cast<int64_t>(runs[j]) * m;
    }
    if (total <= 0) return kNoPattern;
    return QuantiseScaled(n, total, leftToRight, flipIndex);
}

int64_t ModuleQuantiser::QuantiseScaled(int32_t n, int64_t total, bool leftToRight, int32_t flipIndex) {
    module_quantiser::QuantiseCarried(scaled_.data(), n, total, leftToRight, flipIndex, modules_.data(),
                                      remainders_.data());
    int64_t number = 0;
    for (int32_t j = 0; j < n; ++j) {
        if (modules_[j] < 1 || modules_[j] > 9) return kNoPattern;
        number = number * 10 + modules_[j];
    }
    return number;
}

namespace {

// The module counts of a walk read as a decimal number, or kNoPattern when one is not a digit.
int64_t NumberOfModules(const int64_t* modules, int32_t n) {
    int64_t number = 0;
    for (int32_t j = 0; j < n; ++j) {
        if (modules[j] < 1 || modules[j] > 9) return ModuleQuantiser::kNoPattern;
        number = number * 10 + modules[j];
    }
    return number;
}

// One carried walk, as QuantiseCarried walks it, kept element by element: modules, remainders
// and the carry each element took in.
struct CarriedWalk {
    std::array<int64_t, ModuleQuantiser::kMaxElements> modules;
    std::array<int64_t, ModuleQuantiser::kMaxElements> remainders;
    std::array<int64_t, ModuleQuantiser::kMaxElements> carryIn;
};

// The plain carried walk (no decision reversed), from the first element or from the last.
void WalkPlain(const int64_t* scaled, int32_t n, int64_t total, bool leftToRight, CarriedWalk& walk) {
    int64_t carry = 0;
    for (int32_t step = 0; step < n; ++step) {
        const size_t i = static_cast<size_t>(leftToRight ? step : n - 1 - step);
        const module_quantiser::ModuleCount q = module_quantiser::QuantiseWidth(scaled[i] + carry, total, false);
        walk.carryIn[i] = carry;
        walk.modules[i] = q.modules;
        walk.remainders[i] = q.remainder;
        carry = q.remainder;
    }
}

// The walk with element flip rounded the other way: the elements walked before it are those of
// the plain walk, so the walk resumes at flip with the carry the plain walk brought there; once
// an element hands on the carry the plain walk handed on, the rest is the plain walk's.
int64_t FlippedNumber(const int64_t* scaled, int32_t n, int64_t total, bool leftToRight, int32_t flip,
                      const CarriedWalk& plain) {
    std::array<int64_t, ModuleQuantiser::kMaxElements> modules = plain.modules;
    int64_t carry = plain.carryIn[static_cast<size_t>(flip)];
    const int32_t step = leftToRight ? 1 : -1;
    const int32_t end = leftToRight ? n : -1;
    for (int32_t i = flip; i != end; i += step) {
        const module_quantiser::ModuleCount q = module_quantiser::QuantiseWidth(scaled[i] + carry, total, i == flip);
        modules[static_cast<size_t>(i)] = q.modules;
        carry = q.remainder;
        if (carry == plain.remainders[static_cast<size_t>(i)]) break;
    }
    return NumberOfModules(modules.data(), n);
}

}  // namespace

// The four variants of one window, each walked when first asked for: most windows that give a
// pattern give it in the first variant, and the walks the later ones need are then never made.
class ModuleQuantiser::Variants {
public:
    Variants(const int64_t* scaled, int32_t n, int64_t total) : scaled_(scaled), n_(n), total_(total) {}

    int64_t Number(int32_t variant) {
        const bool forward = variant < 2;
        CarriedWalk& walk = forward ? forward_ : backward_;
        bool& walked = forward ? forwardWalked_ : backwardWalked_;
        if (!walked) {
            WalkPlain(scaled_, n_, total_, forward, walk);
            walked = true;
        }
        if (variant % 2 == 0) return NumberOfModules(walk.modules.data(), n_);
        // A flipped variant rounds the other way the element nearest its rounding boundary in
        // the plain walk before it.
        const int32_t flip = forward ? module_quantiser::LargestRemainderElement(walk.remainders.data(), 0, n_ - 2)
                                     : module_quantiser::LargestRemainderElement(walk.remainders.data(), n_ - 1, 1);
        return FlippedNumber(scaled_, n_, total_, forward, flip, walk);
    }

private:
    const int64_t* scaled_;
    int32_t n_;
    int64_t total_;
    CarriedWalk forward_, backward_;
    bool forwardWalked_ = false, backwardWalked_ = false;
};

int32_t ModuleQuantiser::FindEntry(const int64_t* table, int32_t tableSize, int64_t number) {
    if (number == kNoPattern) return -1;
    for (int32_t index = 0; index < tableSize; ++index) {
        if (table[index] == number) return index;
    }
    return -1;
}

int32_t ModuleQuantiser::LeastCertainElement(int32_t from, int32_t to) const {
    return module_quantiser::LargestRemainderElement(remainders_.data(), from, to);
}

int32_t ModuleQuantiser::Classify(const int64_t* table, int32_t tableSize, const int32_t* runs, int32_t n,
                                  int32_t m, int32_t lowest, int32_t highest) {
    if (table == nullptr || runs == nullptr || n < 2 || n > kMaxElements || m < 1) return -1;
    int64_t total = 0;
    for (int32_t j = 0; j < n; ++j) {
        if (runs[j] < 0) return -1;
        total += runs[j];
    }
    if (total <= 0) return -1;

    // The first entry equal to the number must lie within [lowest, highest]. Most windows match
    // nothing, so the range is searched first; only a match there has the entries before it
    // searched for an earlier equal one.
    const int32_t from = std::max(lowest, 0), to = std::min(highest, tableSize - 1);
    auto accept = [&](int64_t number) {
        if (number == kNoPattern || from > to) return -1;
        const int32_t index = FindEntry(table + from, to - from + 1, number);
        if (index < 0 || FindEntry(table, from, number) >= 0) return -1;
        return from + index;
    };
    for (int32_t j = 0; j < n; ++j) scaled_[j] = static_cast<int64_t>(runs[j]) * m;
    Variants variants(scaled_.data(), n, total);
    if (memo_ == nullptr || n > QuantisedWindowMemo::kMaxRuns) {
        for (int32_t variant = 0; variant < QuantisedWindowMemo::kVariants; ++variant) {
            if (const int32_t index = accept(variants.Number(variant)); index >= 0) return index;
        }
        return -1;
    }
    // A window met before (the rows of a sharp symbol repeat) keeps the variants walked for it.
    QuantisedWindowMemo::Slot& slot = memo_->SlotFor(runs, n, m);
    if (!slot.Holds(runs, n, m)) {
        QuantisedWindowMemo::Numbers unwalked;
        unwalked.fill(QuantisedWindowMemo::kUnwalked);
        slot.Fill(runs, n, m, unwalked);
    } else if (slot.Answers(table, from, to)) {
        return slot.index;
    }
    int32_t found = -1;
    for (int32_t variant = 0; variant < QuantisedWindowMemo::kVariants && found < 0; ++variant) {
        int32_t& number = slot.numbers[static_cast<size_t>(variant)];
        if (number == QuantisedWindowMemo::kUnwalked) number = static_cast<int32_t>(variants.Number(variant));
        found = accept(number);
    }
    slot.Remember(table, from, to, found);
    return found;
}
