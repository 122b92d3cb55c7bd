// The time budget of one read: a point after which the read starts no new work and returns what
// it has found.
#pragma once

#include <chrono>
#include <cstdint>

class Deadline {
public:
    Deadline() = default;
    // A budget of milliseconds from now; 0 or less is no budget.
    static Deadline After(int32_t milliseconds) {
        Deadline deadline;
        if (milliseconds > 0) {
            deadline.set_ = true;
            deadline.at_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        }
        return deadline;
    }
    // True from the first call that finds the budget spent on, so a read that stopped stays
    // stopped. Cheap enough for once a scan line or candidate.
    bool Passed() const {
        if (!set_ || passed_) return passed_;
        passed_ = std::chrono::steady_clock::now() >= at_;
        return passed_;
    }

    bool Set() const { return set_; }
    // Milliseconds of the budget left, rounded up: at least 1 until it is spent, then 0.
    int64_t MillisecondsLeft() const {
        if (!set_ || Passed()) return 0;
        const auto left = at_ - std::chrono::steady_clock::now();
        return left.count() > 0 ? std::chrono::ceil<std::chrono::milliseconds>(left).count() : 0;
    }

private:
    bool set_ = false;
    mutable bool passed_ = false;
    std::chrono::steady_clock::time_point at_{};
};
