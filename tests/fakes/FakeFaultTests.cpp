// The fault plans: the nth matching call of an operation fails once or from then on, only on the
// named object, with the planned result; and the numbered-call plan that drives a loop over n.
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "FakeTestFixture.h"
#include "OrvaneProtocol.h"
#include "VIni.h"
#include "VIpc.h"
#include "VModule.h"

namespace {

// Drives the fake's platform calls under planned failures and checks which calls fail, what they
// return and what they leave open. Target turns one operation into a repeatable pass-or-fail call,
// so a parameterised test can compare a run of calls with a string such as oFoo. StartSequence
// chains dependent calls, and a numbered plan fails each of them in turn. A plan counts only calls
// made after it is set, so objects are opened first wherever opening must not use up a count.
constexpr char kName[] = ORVANE_TO_RPC_SEMAPHORE_NAME;
// Every open asks for this same size; asking for more than an existing region holds would make
// Open return -1.
constexpr int32_t kSize = 64;

// Objects for one operation to be called on repeatedly, each call independent of the last.
class Target {
public:
    // Both opens run before the test sets its plan, so a plan on ShmOpen or SemOpen starts
    // counting at the first CallFails.
    Target() {
        m_region.Open(kName, kSize, VSIDE_MODULE, nullptr);
        m_semaphore.Open(kName, VSIDE_MODULE, nullptr);
    }

    // One call of op; true when it failed.
    bool CallFails(fake::Op op) {
        switch (op) {
        case fake::Op::ShmOpen: return m_region.Open(kName, kSize, VSIDE_MODULE, nullptr) != 0;
        case fake::Op::ShmData: return m_region.Data() == nullptr;
        case fake::Op::ShmClose: return CloseThenReopen(m_region.Close());
        case fake::Op::SemOpen: return m_semaphore.Open(kName, VSIDE_MODULE, nullptr) != 0;
        // The free Release supplies a count, so Acquire(0) fails only when planned. It bypasses
        // CountCall and so never advances a plan.
        case fake::Op::SemAcquire: fake::Release(kName); return m_semaphore.Acquire(0) != 0;
        case fake::Op::SemRelease: return m_semaphore.Release() != 0;
        case fake::Op::SemClose: return CloseThenReopen(m_semaphore.Close());
        case fake::Op::WriteMsg: return VWriteMsg(nullptr, &m_msg, 0) != 0;
        // The default doubles as the failure mark: a failed read returns -7, while a successful
        // one returns the value the test set, which must differ. The key is kName because plans
        // match a read by its key.
        case fake::Op::IniGetInt: return IniGetInt("S", kName, -7, "p.ini") == -7;
        default: ADD_FAILURE() << "no driver for " << fake::OpName(op); return false;
        }
    }

private:
    // Reopens both, so the next close has something open again; Open never fails here.
    bool CloseThenReopen(int32_t closed) {
        // After a planned failure the object is still open, and Open drops the old handle itself
        // without counting a close. The plan on a close therefore advances only once per
        // CallFails.
        m_region.Open(kName, kSize, VSIDE_MODULE, nullptr);
        m_semaphore.Open(kName, VSIDE_MODULE, nullptr);
        return closed != 0;
    }

    VShareMemory m_region;
    VSystemSemaphore m_semaphore;
    MsgHeader m_msg{};
};

struct PlanCase {
    fake::Op op;
    // Compared with the name the call is made on; an empty string matches every name.
    const char* planName;
    // Counts from 1, over matching calls only.
    int nth;
    fake::Repeat repeat;
    const char* outcomes;  // one letter per call: F failed, o went ahead
};

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const PlanCase& plan, std::ostream* out) {
    *out << fake::OpName(plan.op) << " \"" << plan.planName << "\" #" << plan.nth
         << (plan.repeat == fake::Repeat::Once ? " once" : " from then on") << " -> "
         << plan.outcomes;
}

class FaultPlanTest : public FakeTest, public ::testing::WithParamInterface<PlanCase> {};

TEST_P(FaultPlanTest, FailsExactlyThePlannedCalls) {
    const PlanCase& plan = GetParam();
    fake::SetIniValue(1);
    Target target;
    fake::FailOp(plan.op, plan.planName, plan.nth, plan.repeat);
    std::string outcomes;
    // The expected string also sets how many calls are made, one per letter.
    for (size_t i = 0; plan.outcomes[i] != '\0'; ++i) {
        outcomes += target.CallFails(plan.op) ? 'F' : 'o';
    }
    EXPECT_EQ(outcomes, plan.outcomes);
}

constexpr auto kOnce = fake::Repeat::Once;
constexpr auto kOn = fake::Repeat::FromThenOn;

// With nth 3 and FromThenOn, calls 1 and 2 pass and calls 3 and 4 fail, giving ooFF. The ANOTHER
// cases show that calls on a different name never trigger a plan.
INSTANTIATE_TEST_SUITE_P(Plans, FaultPlanTest,
                         ::testing::Values(PlanCase{fake::Op::ShmOpen, kName, 2, kOnce, "oFoo"},
                                           PlanCase{fake::Op::ShmOpen, "ANOTHER", 1, kOn, "oooo"},
                                           PlanCase{fake::Op::ShmData, "", 1, kOnce, "Fooo"},
                                           PlanCase{fake::Op::ShmClose, kName, 3, kOn, "ooFF"},
                                           PlanCase{fake::Op::SemOpen, kName, 1, kOn, "FFFF"},
                                           PlanCase{fake::Op::SemAcquire, "", 2, kOnce, "oFoo"},
                                           PlanCase{fake::Op::SemRelease, kName, 2, kOn, "oFFF"},
                                           PlanCase{fake::Op::SemRelease, "ANOTHER", 1, kOn,
                                                    "oooo"},
                                           PlanCase{fake::Op::SemClose, "", 1, kOnce, "Fooo"},
                                           PlanCase{fake::Op::WriteMsg, "", 4, kOnce, "oooF"},
                                           PlanCase{fake::Op::IniGetInt, kName, 1, kOn, "FFFF"}),
                         [](const ::testing::TestParamInfo<PlanCase>& planInfo) {
                             // The index keeps test names unique where an operation has several
                             // cases, as in ShmOpen_0 and ShmOpen_1.
                             return std::string(fake::OpName(planInfo.param.op)) + "_" +
                                    std::to_string(planInfo.index);
                         });

using FaultResultTest = FakeTest;

TEST_F(FaultResultTest, CallReturnsThePlannedResultAndAFailedCloseKeepsTheObjectOpen) {
    VSystemSemaphore semaphore;
    ASSERT_EQ(semaphore.Open(kName, VSIDE_MODULE, nullptr), 0);
    fake::FailOp(fake::Op::SemRelease, kName, 1, kOnce, 7);
    fake::FailOp(fake::Op::SemClose, kName, 1, kOnce, -3);
    EXPECT_EQ(semaphore.Release(), 7);
    EXPECT_EQ(fake::SemaphoreCount(kName), 0) << "a failed release must add no count";
    EXPECT_EQ(semaphore.Close(), -3);
    EXPECT_TRUE(semaphore.Opened());
    EXPECT_EQ(fake::OpenSemaphores(), 1);
    EXPECT_EQ(fake::FaultsInjected(), 2);
}

using NumberedCallTest = FakeTest;

// A start-like sequence: map the region, then open both semaphores, closing all on a failure.
bool StartSequence(VShareMemory& region, VSystemSemaphore& send, VSystemSemaphore& receive) {
    // The && chain stops at the first failure, so no later step runs on an object that did not
    // open.
    const bool started =
        region.Open(ORVANE_SHARED_MEMORY_NAME, ORVANE_BUFFER_SIZE, VSIDE_MODULE, nullptr) == 0 &&
        region.Data() != nullptr &&
        send.Open(ORVANE_TO_RPC_SEMAPHORE_NAME, VSIDE_MODULE, nullptr) == 0 &&
        receive.Open(ORVANE_TO_MODULE_SEMAPHORE_NAME, VSIDE_MODULE, nullptr) == 0;
    if (!started) {
        // Closing an object that never opened is harmless here. These closes are counted too, but
        // a numbered plan fires only at exactly n, so they still succeed.
        region.Close();
        send.Close();
        receive.Close();
    }
    return started;
}

TEST_F(NumberedCallTest, LoopOverNFailsEachStepInTurnUntilTheSequenceSucceeds) {
    const std::vector<std::string> expected = {"#1 ShmOpen \"THIRDPARTY_SMM\" (failed)",
                                               "#2 ShmData \"THIRDPARTY_SMM\" (failed)",
                                               "#3 SemOpen \"FROM_PLUGIN_TO_RPC\" (failed)",
                                               "#4 SemOpen \"FROM_RPC_TO_PLUGIN\" (failed)"};
    std::vector<std::string> injected;
    // Rounds 1 to 4 each fail one step; in round 5 all four calls pass, nothing is injected and
    // the loop breaks. The limit of 10 only keeps a faulty run from looping for ever.
    for (int n = 1; n <= 10; ++n) {
        fake::Reset();
        fake::FailCallNumber(n);
        VShareMemory region;
        VSystemSemaphore send;
        VSystemSemaphore receive;
        const bool started = StartSequence(region, send, receive);
        const std::optional<fake::Call> hit = fake::InjectedCall();
        if (!hit) {
            EXPECT_TRUE(started);
            break;
        }
        EXPECT_FALSE(started) << fake::Describe(*hit);
        // A failed start must leave nothing open, whichever step failed.
        EXPECT_EQ(fake::OpenMappings() + fake::OpenSemaphores(), 0) << fake::Describe(*hit);
        injected.push_back(fake::Describe(*hit));
    }
    EXPECT_EQ(injected, expected);
}

TEST_F(NumberedCallTest, ThisThreadScopeIgnoresCallsOfOtherThreads) {
    VSystemSemaphore semaphore;
    ASSERT_EQ(semaphore.Open(kName, VSIDE_MODULE, nullptr), 0);
    fake::FailCallNumber(1, fake::CallScope::ThisThread);
    std::thread other([&semaphore] { EXPECT_EQ(semaphore.Release(), 0); });
    other.join();
    EXPECT_FALSE(fake::InjectedCall().has_value());

    EXPECT_NE(semaphore.Release(), 0);
    ASSERT_TRUE(fake::InjectedCall().has_value());
    EXPECT_EQ(fake::InjectedCall()->thread, std::this_thread::get_id());
    // The open was call 1 and the other thread's release call 2, so this release is 3 in the
    // journal although it is the first the plan counted.
    EXPECT_EQ(fake::InjectedCall()->number, 3) << "the journal numbers every thread's calls";
    EXPECT_EQ(fake::InjectedCall()->object, &semaphore);
}

}  // namespace
