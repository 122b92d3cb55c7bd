#include "linear/ModuleQuantiser.h"

int64_t ModuleQuantiser::Pass(const int32_t* runs, int32_t n, int32_t m, bool leftToRight, int32_t flipIndex) {
    if (runs == nullptr || n < 1 || n > kMaxElements || m < 1) return kNoPattern;
    int64_t total = 0;
    for (int32_t j = 0; j < n; ++j) {
        if (runs[j] < 0) return kNoPattern;
        total += runs[j];
        scaled_[j] = static_cast<int64_t>(runs[j]) * m;
    }
    if (total <= 0) return kNoPattern;

    module_quantiser::QuantiseCarried(scaled_.data(), n, total, leftToRight, flipIndex, modules_.data(),
                                      remainders_.data());
    int64_t number = 0;
    for (int32_t j = 0; j < n; ++j) {
        if (modules_[j] < 1 || modules_[j] > 9) return kNoPattern;
        number = number * 10 + modules_[j];
    }
    return number;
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

    auto accept = [&](int64_t number) {
        const int32_t index = FindEntry(table, tableSize, number);
        return index >= lowest && index <= highest ? index : -1;
    };
    for (bool leftToRight : {true, false}) {
        if (int32_t index = accept(Pass(runs, n, m, leftToRight, -1)); index >= 0) return index;
        // The element nearest its rounding boundary in the plain pass is rounded the other way.
        const int32_t flip = leftToRight ? LeastCertainElement(0, n - 2) : LeastCertainElement(n - 1, 1);
        if (int32_t index = accept(Pass(runs, n, m, leftToRight, flip)); index >= 0) return index;
    }
    return -1;
}
