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

// The walk with element flip rounded the other way: the elements walked before it are those of
// the plain walk, so the walk resumes at flip with the carry the plain walk brought there.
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
    }
    return NumberOfModules(modules.data(), n);
}

}  // namespace

void ModuleQuantiser::QuantiseVariants(const int32_t* runs, int32_t n, int32_t m, int64_t total, int64_t* numbers) {
    for (int32_t j = 0; j < n; ++j) scaled_[j] = static_cast<int64_t>(runs[j]) * m;
    // The two plain walks, left to right and right to left, side by side: each division waits
    // for the carry of the one before it, so two independent chains take about the time of one.
    CarriedWalk forward, backward;
    int64_t forwardCarry = 0, backwardCarry = 0;
    for (int32_t step = 0; step < n; ++step) {
        const size_t f = static_cast<size_t>(step), b = static_cast<size_t>(n - 1 - step);
        const module_quantiser::ModuleCount qf = module_quantiser::QuantiseWidth(scaled_[f] + forwardCarry, total, false);
        const module_quantiser::ModuleCount qb = module_quantiser::QuantiseWidth(scaled_[b] + backwardCarry, total, false);
        forward.carryIn[f] = forwardCarry;
        forward.modules[f] = qf.modules;
        forward.remainders[f] = qf.remainder;
        forwardCarry = qf.remainder;
        backward.carryIn[b] = backwardCarry;
        backward.modules[b] = qb.modules;
        backward.remainders[b] = qb.remainder;
        backwardCarry = qb.remainder;
    }
    // Each flipped variant rounds the other way the element nearest its rounding boundary in the
    // plain walk before it.
    const int32_t forwardFlip = module_quantiser::LargestRemainderElement(forward.remainders.data(), 0, n - 2);
    const int32_t backwardFlip = module_quantiser::LargestRemainderElement(backward.remainders.data(), n - 1, 1);
    numbers[0] = NumberOfModules(forward.modules.data(), n);
    numbers[1] = FlippedNumber(scaled_.data(), n, total, true, forwardFlip, forward);
    numbers[2] = NumberOfModules(backward.modules.data(), n);
    numbers[3] = FlippedNumber(scaled_.data(), n, total, false, backwardFlip, backward);
}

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
    int64_t numbers[QuantisedWindowMemo::kVariants];
    if (memo_ == nullptr || n > QuantisedWindowMemo::kMaxRuns) {
        QuantiseVariants(runs, n, m, total, numbers);
        for (int64_t number : numbers) {
            if (int32_t index = accept(number); index >= 0) return index;
        }
        return -1;
    }
    QuantisedWindowMemo::Slot& slot = memo_->SlotFor(runs, n, m);
    if (!slot.Holds(runs, n, m)) {
        QuantiseVariants(runs, n, m, total, numbers);
        QuantisedWindowMemo::Numbers held;
        for (size_t variant = 0; variant < held.size(); ++variant) held[variant] = static_cast<int32_t>(numbers[variant]);
        slot.Fill(runs, n, m, held);
    } else if (slot.Answers(table, from, to)) {
        return slot.index;
    }
    int32_t found = -1;
    for (int32_t number : slot.numbers) {
        if (found = accept(number); found >= 0) break;
    }
    slot.Remember(table, from, to, found);
    return found;
}
