// Counting posts per type and waiting on the count with a deadline.
#include "PostLog.h"

#include <chrono>

namespace orvane_host {

// Record counts posts by type on the poster's thread, and Expect waits on that count under the
// same mutex. An expectation that holds takes its posts off the count; one that fails leaves them.
void PostLog::Record(int32_t type) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_untaken[type];
    }
    m_arrived.notify_all();
}

bool PostLog::Expect(int32_t type, int32_t count, int32_t timeoutMs, int32_t& seen) {
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // A post left over from earlier fails a count of 0 at once, without waiting.
    if (count == 0) {
        m_arrived.wait_until(lock, deadline, [&] { return m_untaken[type] > 0; });
        seen = m_untaken[type];
        return seen == 0;
    }
    m_arrived.wait_until(lock, deadline, [&] { return m_untaken[type] >= count; });
    seen = m_untaken[type];
    if (seen < count) {
        return false;
    }
    m_untaken[type] -= count;
    return true;
}

}  // namespace orvane_host
