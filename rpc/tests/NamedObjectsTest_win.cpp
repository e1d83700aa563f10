// The objects as the library opens them on Windows: created with a DACL that grants this user
// alone, and an object of another kind under one of the names, or a mapping whose pages are only
// reserved, refused with a text that names it.
#include <aclapi.h>
#include <windows.h>

#include <vector>

#include "RpcTest.h"

namespace rpc_tests {
namespace {

// Occupies or inspects the library's three named objects from outside, with plain Win32 calls. Two
// tests take a name first, then open the library under the same prefix and compare its result and
// error text. The last lets the library create the objects and reopens each by name to read its
// DACL. A test's own handle must stay open across the library's open, because Windows drops a
// named object with its last handle.
const char* const kObjects[] = {ORVANE_SHARED_MEMORY_NAME, ORVANE_TO_RPC_SEMAPHORE_NAME,
                                ORVANE_TO_MODULE_SEMAPHORE_NAME};

class ObjectsTest : public testing::Test {
protected:
    std::string SystemName(const std::string& object) const { return m_channel.Prefix() + object; }

    integration::TestChannel m_channel;
};

class AnotherKindTest : public ObjectsTest, public testing::WithParamInterface<const char*> {};

TEST_P(AnotherKindTest, UnderOneOfTheNamesIsRefused) {
    const std::string name = SystemName(GetParam());
    // Events, mappings and semaphores share one namespace, so an event collides with all three
    // names while being neither kind the library wants.
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, name.c_str());
    ASSERT_NE(event, nullptr);

    const OpenOutcome outcome = OpenUnder(m_channel.Prefix());

    EXPECT_EQ(outcome.result, ORVANE_RPC_REFUSED) << outcome.error;
    EXPECT_EQ(outcome.error, "\"" + name + "\" refused: another kind of object has this name");
    CloseHandle(event);
}

INSTANTIATE_TEST_SUITE_P(Names, AnotherKindTest, testing::ValuesIn(kObjects),
                         [](const testing::TestParamInfo<const char*>& object) {
                             // The object's name becomes the test's name unchanged, so entries of
                             // kObjects may hold only letters, digits and underscores.
                             return std::string(object.param);
                         });

TEST_F(ObjectsTest, MappingWithReservedPagesIsRefused) {
    const std::string name = SystemName(ORVANE_SHARED_MEMORY_NAME);
    // Kind and size are right, so only the state of the pages can cause the refusal; touching a
    // reserved page would fault.
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE | SEC_RESERVE,
                                        0, ORVANE_BUFFER_SIZE, name.c_str());
    ASSERT_NE(mapping, nullptr);

    const OpenOutcome outcome = OpenUnder(m_channel.Prefix());

    EXPECT_EQ(outcome.result, ORVANE_RPC_REFUSED) << outcome.error;
    EXPECT_EQ(outcome.error, "\"" + name + "\" refused: its pages are reserved, not committed");
    CloseHandle(mapping);
}

// The one entry of the object's DACL, which must allow this process's user.
void ExpectGrantsThisUserAlone(HANDLE object, const std::string& name) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // dacl points into descriptor, which therefore may be freed only after the last look at the
    // entry.
    ASSERT_EQ(GetSecurityInfo(object, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              &dacl, nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS))
        << name;
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    DWORD size = 0;
    // This call is meant to fail: it only yields the size, which varies with the length of the
    // user's SID.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<uint8_t> user(size);
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, user.data(), size, &size));
    CloseHandle(token);

    ASSERT_NE(dacl, nullptr) << name << ": no DACL, so everybody has access";
    EXPECT_EQ(dacl->AceCount, 1) << name;
    void* ace = nullptr;
    // The count check above does not end the function, so an empty DACL, which grants nobody
    // access, still gets here.
    if (dacl->AceCount >= 1 && GetAce(dacl, 0, &ace)) {
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE) << name;
        const PSID self = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
        // The SID lies inline at the end of the entry, so the address of SidStart is the SID
        // itself.
        EXPECT_TRUE(EqualSid(&allowed->SidStart, self)) << name;
    }
    LocalFree(descriptor);
}

TEST_F(ObjectsTest, CreatedObjectsGrantThisUserAlone) {
    // Must come before Open, which is given no prefix, so that the objects appear under the names
    // opened below.
    m_channel.MakeCurrent();
    orvane::RpcChannel rpc;
    ASSERT_EQ(rpc.Open(), ORVANE_RPC_OK) << rpc.OpenError();

    for (const char* object : kObjects) {
        const std::string name = SystemName(object);
        HANDLE handle = object == std::string(ORVANE_SHARED_MEMORY_NAME)
                            ? OpenFileMappingA(READ_CONTROL, FALSE, name.c_str())
                            : OpenSemaphoreA(READ_CONTROL, FALSE, name.c_str());
        ASSERT_NE(handle, nullptr) << name;
        ExpectGrantsThisUserAlone(handle, name);
        CloseHandle(handle);
    }
}

}  // namespace
}  // namespace rpc_tests
