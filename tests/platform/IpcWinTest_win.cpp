// The IPC stand-in's Windows-only promises: new objects grant the creating user alone; an
// existing region smaller than asked, one whose pages are only reserved, or an object of
// another kind under the name is refused with a log line instead of being used.
#include <windows.h>

#include <aclapi.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "IpcTestFixture.h"
#include "LogCapture.h"
#include "OrvaneProtocol.h"
#include "VIpc.h"

namespace {

// The size used for each region here except the deliberately small one in the undersized test.
constexpr int32_t kRegionSize = ORVANE_BUFFER_SIZE;

// HANDLE is a void pointer, so unique_ptr<void, HandleCloser> can own one. The deleter does not
// run for null, so a failed create or open needs no special case before the test asserts on it.
struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

TEST_F(IpcTest, UndersizedExistingRegionIsRefused) {
    VShareMemory small;
    // Stays open to the end of the test: a named mapping disappears with its last user, and the
    // second open would then create a new region instead of finding this one.
    ASSERT_EQ(small.Open(Name("small"), 4096, VSIDE_RPC, nullptr), 0);

    LogCapture log;
    VShareMemory large;
    // Asks for 12288 bytes where 4096 exist. The plain "small" is enough here, as the first open
    // has already recorded the name for the clean-up.
    EXPECT_NE(large.Open("small", 3 * 4096, VSIDE_MODULE, nullptr), 0);
    EXPECT_EQ(large.Data(), nullptr);
    // The log must give the full name; SetUp put m_prefix into VIPC_PREFIX with an empty suffix,
    // so that name is m_prefix + "small".
    EXPECT_TRUE(log.AnyTextContains({m_prefix + "small"})) << "no log line names the region";
}

// ---- Security of new objects ---------------------------------------------------------------

// The user of this process's token, in a buffer of its own.
std::unique_ptr<char[]> TokenUser() {
    HANDLE token = nullptr;
    EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    DWORD size = 0;
    // Called without a buffer, this fails but stores the needed size. The leading :: picks the
    // Windows enumerator, which this function's own name hides.
    GetTokenInformation(token, ::TokenUser, nullptr, 0, &size);
    auto buffer = std::make_unique<char[]>(size);
    EXPECT_TRUE(GetTokenInformation(token, ::TokenUser, buffer.get(), size, &size));
    CloseHandle(token);
    // The SID that TOKEN_USER points to lies in this same buffer, so the caller must keep the
    // buffer while using the SID.
    return buffer;
}

// One kind of object for the shared DACL test. Both library objects are passed to open, and each
// case uses just the one it is about.
struct NewObjectCase {
    const char* label;
    // Creates the object under the test's prefix, as the module's side does; true on success.
    bool (*open)(VShareMemory& region, VSystemSemaphore& semaphore);
    HANDLE (*reopen)(const char* fullName);  // another handle, with READ_CONTROL
    DWORD allAccess;                         // every right of that kind of object
};

// GoogleTest finds this by argument type and prints the label instead of the raw bytes of the
// struct.
void PrintTo(const NewObjectCase& c, std::ostream* os) { *os << c.label; }

class NewObjectSecurityTest : public IpcTest, public testing::WithParamInterface<NewObjectCase> {};

TEST_P(NewObjectSecurityTest, DaclGrantsTheCreatingUserAlone) {
    const NewObjectCase& c = GetParam();
    VShareMemory region;
    VSystemSemaphore semaphore;
    // Only records the name for TearDown; the case's open function passes the literal "obj"
    // itself.
    Name("obj");
    ASSERT_TRUE(c.open(region, semaphore));
    // A second handle, opened by full name, because reading the DACL needs READ_CONTROL on the
    // handle.
    const UniqueHandle object(c.reopen((m_prefix + "obj").c_str()));
    ASSERT_NE(object.get(), nullptr) << "error " << GetLastError();

    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(GetSecurityInfo(object.get(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &dacl, nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    // dacl points into the descriptor, which GetSecurityInfo allocated, so it must live until the
    // last check below and then go to LocalFree.
    const std::unique_ptr<void, decltype(&LocalFree)> owned(descriptor, &LocalFree);
    ASSERT_NE(dacl, nullptr) << "a null DACL grants everyone everything";
    // One entry in all, together with the type and SID checks below, is what proves that nobody
    // else is granted anything.
    ASSERT_EQ(dacl->AceCount, 1u);
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, 0, &ace));
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
    EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    // Every bit of allAccess must be present, while further bits are tolerated. For a semaphore
    // (0x1F0003), a mask of 0x1F0001 would fail, as it lacks the right to release.
    EXPECT_EQ(allowed->Mask & c.allAccess, c.allAccess);
    const std::unique_ptr<char[]> user = TokenUser();
    // The SID is stored inside the ACE from SidStart on, so the address of that field is the SID.
    // EqualSid takes non-const pointers, hence the cast.
    EXPECT_TRUE(EqualSid(const_cast<DWORD*>(&allowed->SidStart),
                         reinterpret_cast<TOKEN_USER*>(user.get())->User.Sid))
        << "the ACE is not for this process's user";
}

const NewObjectCase kNewObjectCases[] = {
    {"Region",
     [](VShareMemory& region, VSystemSemaphore&) {
         return region.Open("obj", kRegionSize, VSIDE_MODULE, nullptr) == 0;
     },
     [](const char* fullName) { return OpenFileMappingA(READ_CONTROL, FALSE, fullName); },
     SECTION_ALL_ACCESS},
    {"Semaphore",
     [](VShareMemory&, VSystemSemaphore& semaphore) {
         return semaphore.Open("obj", VSIDE_MODULE, nullptr) == 0;
     },
     [](const char* fullName) { return OpenSemaphoreA(READ_CONTROL, FALSE, fullName); },
     SEMAPHORE_ALL_ACCESS},
};

INSTANTIATE_TEST_SUITE_P(Objects, NewObjectSecurityTest, testing::ValuesIn(kNewObjectCases),
                         [](const testing::TestParamInfo<NewObjectCase>& testCase) {
                             return testCase.param.label;
                         });

// ---- Objects of another kind under the name ------------------------------------------------

struct OtherKindCase {
    const char* label;
    HANDLE (*plant)(const char* fullName);  // the object already there
    bool opensRegion;                       // else a semaphore is opened under the name
};

void PrintTo(const OtherKindCase& c, std::ostream* os) { *os << c.label; }

class OtherKindTest : public IpcTest, public testing::WithParamInterface<OtherKindCase> {};

// Mappings, semaphores, mutexes and events share one namespace in Windows, so a name held by one
// kind cannot be created as another.
TEST_P(OtherKindTest, ObjectOfAnotherKindUnderTheNameIsRefused) {
    const OtherKindCase& c = GetParam();
    const std::string fullName = m_prefix + Name("obj");
    // Held until the test ends, so the name is still taken when the library tries to open it.
    const UniqueHandle planted(c.plant(fullName.c_str()));
    ASSERT_NE(planted.get(), nullptr) << "error " << GetLastError();

    LogCapture log;
    if (c.opensRegion) {
        VShareMemory region;
        EXPECT_NE(region.Open("obj", kRegionSize, VSIDE_MODULE, nullptr), 0);
        EXPECT_EQ(region.Data(), nullptr);
    } else {
        VSystemSemaphore semaphore;
        EXPECT_NE(semaphore.Open("obj", VSIDE_MODULE, nullptr), 0);
        EXPECT_FALSE(semaphore.Opened());
    }
    // Both parts must stand in the same record: a line with the name but no reason does not count.
    EXPECT_TRUE(log.AnyTextContains({fullName, "another kind"}))
        << "no log line names " << fullName << " and why";
}

HANDLE PlantSemaphore(const char* fullName) { return CreateSemaphoreA(nullptr, 0, 1, fullName); }
HANDLE PlantMutex(const char* fullName) { return CreateMutexA(nullptr, FALSE, fullName); }
HANDLE PlantEvent(const char* fullName) { return CreateEventA(nullptr, TRUE, FALSE, fullName); }
// INVALID_HANDLE_VALUE backs the mapping by the paging file instead of a file on disk.
HANDLE PlantMapping(const char* fullName) {
    return CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kRegionSize,
                              fullName);
}

// Mutex and event are tried against both library types; semaphore and mapping only against the
// type they do not match.
const OtherKindCase kOtherKindCases[] = {
    {"RegionOverSemaphore", PlantSemaphore, true}, {"RegionOverMutex", PlantMutex, true},
    {"RegionOverEvent", PlantEvent, true},         {"SemaphoreOverMapping", PlantMapping, false},
    {"SemaphoreOverMutex", PlantMutex, false},     {"SemaphoreOverEvent", PlantEvent, false},
};

INSTANTIATE_TEST_SUITE_P(Kinds, OtherKindTest, testing::ValuesIn(kOtherKindCases),
                         [](const testing::TestParamInfo<OtherKindCase>& testCase) {
                             return testCase.param.label;
                         });

// ---- Mappings whose pages are only reserved ------------------------------------------------

class ReservedRegionTest : public IpcTest, public testing::WithParamInterface<SIZE_T> {};

// A peer made the section with SEC_RESERVE and committed the first committedBytes of it (in its
// own view): any access to a page left reserved would fault, so the region is refused.
TEST_P(ReservedRegionTest, RegionWithPagesNotCommittedIsRefused) {
    const SIZE_T committedBytes = GetParam();
    const std::string fullName = m_prefix + Name("reserved");
    // The section has the full size asked for below, so only the state of its pages can be the
    // ground for refusal.
    const UniqueHandle section(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr,
                                                  PAGE_READWRITE | SEC_RESERVE, 0, kRegionSize,
                                                  fullName.c_str()));
    ASSERT_NE(section.get(), nullptr) << "error " << GetLastError();
    // Pages of a reserved section are committed through a mapped view, and the commit then holds
    // for every view of that section.
    void* peerView = MapViewOfFile(section.get(), FILE_MAP_ALL_ACCESS, 0, 0, kRegionSize);
    ASSERT_NE(peerView, nullptr) << "error " << GetLastError();
    // VirtualAlloc fails for a size of 0, so the case with nothing committed skips it.
    if (committedBytes > 0) {
        ASSERT_NE(VirtualAlloc(peerView, committedBytes, MEM_COMMIT, PAGE_READWRITE), nullptr)
            << "error " << GetLastError();
    }

    LogCapture log;
    VShareMemory region;
    EXPECT_NE(region.Open("reserved", kRegionSize, VSIDE_MODULE, nullptr), 0);
    EXPECT_EQ(region.Data(), nullptr);
    EXPECT_TRUE(log.AnyTextContains({fullName, "not committed"}))
        << "no log line names " << fullName << " and why";
    // A mapped view keeps the section alive by itself, so closing the handle would not be enough
    // to free it.
    UnmapViewOfFile(peerView);
}

// With 0 the very first page is already unusable; with 4096 the first page is fine, so a check
// that looked at that page alone would wrongly accept the region.
INSTANTIATE_TEST_SUITE_P(Sections, ReservedRegionTest, testing::Values(0, 4096),
                         [](const testing::TestParamInfo<SIZE_T>& testCase) {
                             return testCase.param == 0 ? "NothingCommitted" : "FirstPageCommitted";
                         });

}  // namespace
