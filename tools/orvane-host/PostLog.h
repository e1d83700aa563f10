// What the modules the host plays have received from the module under test, counted by type,
// so that a script can wait for a post ("expect-post") instead of guessing a sleep.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>

namespace orvane_host {

class PostLog {
public:
    // Called from the poster's thread (the module's worker or a host thread).
    void Record(int32_t type);

    // Waits up to timeoutMs for count posts of type that no earlier Expect took, and takes them.
    // count 0 instead waits the whole time and asks that none arrives. Returns whether the
    // expectation held; seen is the number of posts of type found.
    bool Expect(int32_t type, int32_t count, int32_t timeoutMs, int32_t& seen);

private:
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::map<int32_t, int32_t> m_untaken;  // posts per type not yet taken by Expect
};

}  // namespace orvane_host
