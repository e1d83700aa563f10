// The module-messaging library in memory: VWriteMsg writes each post down, lets a test's hook
// call back into the module from inside it, and returns what the test planned.
#include <cstring>

#include "FakeState.h"
#include "VModuleStandIn.h"

int32_t VWriteMsg(ModuleContext* ctx, MsgHeader* msg, int32_t flags) {
    fake::PostedMessage posted;
    posted.ctx = ctx;
    posted.msg = msg;
    if (msg != nullptr) {
        // Taken now: the hook, or the sender right after the call, may change the message.
        std::memcpy(&posted.header, msg, sizeof(MsgHeader));
    }
    posted.flags = flags;
    posted.thread = std::this_thread::get_id();

    std::optional<int32_t> fault;
    std::shared_ptr<const fake::WriteMsgHook> hook;
    VWriteMsgSink sink = nullptr;
    void* user = nullptr;
    {
        fake::detail::WriteLock state;
        fault = fake::detail::CountCall(state, fake::Op::WriteMsg, "", msg);
        hook = state.contents().writeMsgHook;
        sink = state.contents().writeMsgSink;
        user = state.contents().writeMsgSinkUser;
        posted.result = state.contents().writeMsgResult;
    }
    // The hook and the sink run unlocked: both may re-enter the module, which calls the fake.
    if (hook) {
        (*hook)(ctx, msg, flags);
    }
    if (fault) {
        posted.result = *fault;
    } else if (sink != nullptr) {
        posted.result = sink(user, ctx, msg, flags);
    }
    fake::detail::WriteLock state;
    state.contents().records.posted.push_back(posted);
    return posted.result;
}

void VModuleSetSink(VWriteMsgSink sink, void* user) {
    fake::detail::WriteLock state;
    state.contents().writeMsgSink = sink;
    state.contents().writeMsgSinkUser = user;
}

namespace fake {

std::vector<PostedMessage> PostedMessages() { return detail::ReadLock().contents().records.posted; }

void SetWriteMsgResult(int32_t result) {
    detail::WriteLock state;
    state.contents().writeMsgResult = result;
}

void SetWriteMsgHook(WriteMsgHook hook) {
    std::shared_ptr<const WriteMsgHook> shared;
    if (hook) {
        shared = std::make_shared<const WriteMsgHook>(std::move(hook));
    }
    detail::WriteLock state;
    state.contents().writeMsgHook = std::move(shared);
}

}  // namespace fake
