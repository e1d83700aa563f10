// The receiving end of VWriteMsg for the fuzzers: it takes in every posted message as the
// addressed module would, and checks how the module addressed it. A command must be the
// module's own copy, never longer than the buffer, and is read whole, msgLen bytes.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "ModuleContext.h"
#include "OrvaneProtocol.h"

namespace fuzz {

class PostSink {
public:
    // Becomes VWriteMsg's receiver (again after a fake::Reset) and forgets earlier posts. Every
    // post must carry ctx.
    void Install(ModuleContext* ctx);
    // What VWriteMsg returns from now on: 0 posted, anything else not.
    void SetResult(int32_t result);

    int Count() const;
    // The last post's bytes as the receiver read them.
    std::vector<uint8_t> Last() const;

private:
    static int32_t Receive(void* user, ModuleContext* ctx, MsgHeader* msg, int32_t flags);

    // Posts come from the worker as well as from the fuzzer's thread.
    mutable std::mutex m_mutex;
    ModuleContext* m_ctx = nullptr;
    int32_t m_result = 0;
    int m_count = 0;
    std::vector<uint8_t> m_last;
};

}  // namespace fuzz
