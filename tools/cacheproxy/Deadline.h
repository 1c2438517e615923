#pragma once
// A point in time by which a piece of work must be done, as every wait of
// the proxy counts it: one deadline covers a whole origin fetch, however
// many reads and writes it takes.
#include <algorithm>
#include <chrono>

namespace tw::proxy {

class Deadline {
public:
    using Clock = std::chrono::steady_clock;

    static Deadline in(std::chrono::milliseconds span) { return Deadline(Clock::now() + span); }
    static Deadline never() { return Deadline(Clock::time_point::max()); }

    bool passed() const { return Clock::now() >= at_; }
    // The milliseconds left for poll(): -1 for no limit, 0 once passed.
    int pollTimeoutMs() const
    {
        if (at_ == Clock::time_point::max())
            return -1;
        auto left = std::chrono::ceil<std::chrono::milliseconds>(at_ - Clock::now()).count();
        return static_cast<int>(std::clamp<long long>(left, 0, 24 * 3600 * 1000));
    }
    Deadline earlier(const Deadline& other) const { return Deadline(std::min(at_, other.at_)); }

private:
    explicit Deadline(Clock::time_point at) : at_(at) {}
    Clock::time_point at_;
};

}  // namespace tw::proxy
