// Takes the host's place as the VWriteMsg sink for one test, to act while the module posts: the
// hook runs on the poster's thread (the module's worker, for a command) and its result goes back
// to the module. The host records no posts meanwhile.
#pragma once

#include <functional>
#include <utility>

#include "Sinks.h"

namespace rpc_tests {

class PostHook {
public:
    using Hook = std::function<int32_t(const MsgHeader& message)>;

    explicit PostHook(Hook hook) : m_hook(std::move(hook)) {
        m_postSink.Set(&PostHook::OnPost, this);
    }

    PostHook(const PostHook&) = delete;
    PostHook& operator=(const PostHook&) = delete;

private:
    static int32_t OnPost(void* user, ModuleContext*, MsgHeader* message, int32_t) {
        return static_cast<PostHook*>(user)->m_hook(*message);
    }

    Hook m_hook;
    orvane_hostlib::ScopedPostSink m_postSink;  // last: cleared before the hook ends
};

}  // namespace rpc_tests
