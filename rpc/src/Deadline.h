// The end of a wait given in milliseconds (negative: no end), for the several waits that one
// call may make, each for the time left.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace orvane::rpc {

class Deadline {
public:
    explicit Deadline(int32_t timeoutMs)
        : m_forever(timeoutMs < 0),
          m_end(Clock::now() + std::chrono::milliseconds(m_forever ? 0 : timeoutMs)) {}

    // The milliseconds left, rounded up so that a wait never ends early; -1 without an end.
    int32_t RemainingMs() const {
        if (m_forever) {
            return -1;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_end - Clock::now());
        return left.count() > 0 ? static_cast<int32_t>(left.count()) : 0;
    }

    bool Passed() const { return !m_forever && Clock::now() >= m_end; }

    // Waits on condition until notified or the end; false once the end has passed.
    bool Wait(std::condition_variable& condition, std::unique_lock<std::mutex>& lock) const {
        if (m_forever) {
            condition.wait(lock);
            return true;
        }
        return condition.wait_until(lock, m_end) == std::cv_status::no_timeout;
    }

private:
    using Clock = std::chrono::steady_clock;

    bool m_forever;
    Clock::time_point m_end;
};

}  // namespace orvane::rpc
