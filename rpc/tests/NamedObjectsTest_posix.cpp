// The objects as the library opens them on Linux, planted beforehand by hand: created private
// whatever the umask, an undersized region of ours grown, and an object that another user could
// reach or swap refused with a text that names it and says why.
#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <tuple>

#include "RpcTest.h"

namespace rpc_tests {
namespace {

// Drives both the refusal cases and the umask check, so an object added to the protocol belongs
// here too.
const char* const kObjects[] = {ORVANE_SHARED_MEMORY_NAME, ORVANE_TO_RPC_SEMAPHORE_NAME,
                                ORVANE_TO_MODULE_SEMAPHORE_NAME};

// The std::string parameter makes this compare text; two plain char pointers would compare
// addresses.
bool IsSemaphore(const std::string& object) { return object != ORVANE_SHARED_MEMORY_NAME; }

class ObjectsTest : public testing::Test {
protected:
    // The name as sem_open and shm_open take it, and as the library quotes it in a refusal.
    std::string SystemName(const std::string& object) const {
        return "/" + m_channel.Prefix() + object;
    }
    // Linux keeps both kinds as files under /dev/shm, with "sem." before a semaphore's name. This
    // path lets the tests use chmod, chown, symlink and lstat on them.
    std::string FileOf(const std::string& object) const {
        return std::string("/dev/shm/") + (IsSemaphore(object) ? "sem." : "") + m_channel.Prefix() +
               object;
    }
    OpenOutcome Open() const { return OpenUnder(m_channel.Prefix()); }

    // A private object of this user, as an earlier session leaves it; a region of size bytes.
    void Plant(const std::string& object, off_t size = ORVANE_BUFFER_SIZE) {
        if (IsSemaphore(object)) {
            // O_EXCL fails the test if the object already exists, so no leftover is mistaken for
            // the planted one.
            sem_t* sem = sem_open(SystemName(object).c_str(), O_CREAT | O_EXCL, 0600, 0);
            ASSERT_NE(sem, SEM_FAILED) << std::strerror(errno);
            // Closing drops this handle only; the name stays for the library to find.
            sem_close(sem);
        } else {
            const int fd = shm_open(SystemName(object).c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
            ASSERT_GE(fd, 0) << std::strerror(errno);
            // A new region has size 0. ftruncate sets its length without giving it storage, which
            // the sparse case of UndersizedRegionTest relies on.
            EXPECT_EQ(ftruncate(fd, size), 0);
            close(fd);
        }
    }

    // lstat reports on a symbolic link itself, not on its target. If it fails, the test is marked
    // failed but goes on with a zeroed status.
    struct stat StatusOf(const std::string& object) const {
        struct stat status {};
        EXPECT_EQ(lstat(FileOf(object).c_str(), &status), 0) << FileOf(object);
        return status;
    }

    integration::TestChannel m_channel;
};

// NameOf indexes its texts by these values, so both must keep the same order.
enum class Hazard { OpenToAll, OtherUser, SymbolicLink };
using PlantCase = std::tuple<const char*, Hazard>;  // the object, and what is wrong with it

std::string NameOf(const testing::TestParamInfo<PlantCase>& plant) {
    const char* const hazards[] = {"OpenToAll", "OtherUser", "SymbolicLink"};
    return std::string(std::get<0>(plant.param)) + "_" +
           hazards[static_cast<int>(std::get<1>(plant.param))];
}

class RefusedObjectTest : public ObjectsTest, public testing::WithParamInterface<PlantCase> {};

TEST_P(RefusedObjectTest, IsRefusedWithItsNameAndWhy) {
    const std::string object = std::get<0>(GetParam());
    const Hazard hazard = std::get<1>(GetParam());
    std::string why;
    switch (hazard) {
    case Hazard::OpenToAll:
        Plant(object);
        // Set by chmod because the umask would take bits away from a mode given at creation.
        ASSERT_EQ(chmod(FileOf(object).c_str(), 0666), 0);
        why = "mode 666 grants group or other access";
        break;
    case Hazard::OtherUser:
        // Skips before planting, so the case leaves nothing behind. Past this point the effective
        // user is 0, which the expected text below counts on.
        if (geteuid() != 0) {
            GTEST_SKIP() << "giving a file to another user needs root";
        }
        Plant(object);
        ASSERT_EQ(chown(FileOf(object).c_str(), 65534, 65534), 0);
        why = "owned by user 65534, not by this user (0)";
        break;
    case Hazard::SymbolicLink:
        // Nothing is planted here: the link itself takes the object's file name, and the test
        // creates no target for it.
        ASSERT_EQ(symlink(m_channel.FilePath("elsewhere").c_str(), FileOf(object).c_str()), 0);
        why = "it is a symbolic link";
        break;
    }

    const OpenOutcome outcome = Open();

    EXPECT_EQ(outcome.result, ORVANE_RPC_REFUSED) << outcome.error;
    // Compared whole, so a change to the library's wording must be made here as well.
    EXPECT_EQ(outcome.error, "\"" + SystemName(object) + "\" refused: " + why);
}

INSTANTIATE_TEST_SUITE_P(Planted, RefusedObjectTest,
                         testing::Combine(testing::ValuesIn(kObjects),
                                          testing::Values(Hazard::OpenToAll, Hazard::OtherUser,
                                                          Hazard::SymbolicLink)),
                         NameOf);

class UmaskTest : public ObjectsTest, public testing::WithParamInterface<mode_t> {};

TEST_P(UmaskTest, CreatedObjectsAreMode0600) {
    // The umask belongs to the whole process. It is put back before the first assertion, because a
    // failing ASSERT returns at once and would leave it set for later tests.
    const mode_t previous = umask(GetParam());
    const OpenOutcome outcome = Open();
    umask(previous);

    ASSERT_EQ(outcome.result, ORVANE_RPC_OK) << outcome.error;
    for (const char* object : kObjects) {
        const struct stat status = StatusOf(object);
        // A mask of 0777 strips every bit from a mode given at creation, so 0600 here means the
        // mode was also set afterwards. The & 0777 drops the file type bits.
        EXPECT_EQ(status.st_mode & 0777, 0600u) << object;
        EXPECT_EQ(status.st_uid, geteuid()) << object;
    }
}

INSTANTIATE_TEST_SUITE_P(Umasks, UmaskTest, testing::Values(0, 022, 0777),
                         [](const testing::TestParamInfo<mode_t>& mask) {
                             // The mask is printed in decimal: 022 becomes umask_18 and 0777
                             // becomes umask_511.
                             return "umask_" + std::to_string(mask.param);
                         });

class UndersizedRegionTest : public ObjectsTest, public testing::WithParamInterface<off_t> {};

TEST_P(UndersizedRegionTest, IsGrownAndBacked) {
    Plant(ORVANE_SHARED_MEMORY_NAME, GetParam());

    const OpenOutcome outcome = Open();

    // A private region of our own that is too small is repaired, not refused like the hazards
    // above.
    ASSERT_EQ(outcome.result, ORVANE_RPC_OK) << outcome.error;
    const struct stat status = StatusOf(ORVANE_SHARED_MEMORY_NAME);
    EXPECT_EQ(status.st_size, ORVANE_BUFFER_SIZE);
    // st_blocks counts units of 512 bytes. A sparse region already has the right st_size, so only
    // this check shows that storage was reserved; without it, a write to the mapping could end in
    // SIGBUS when /dev/shm is full.
    EXPECT_GE(status.st_blocks * 512, ORVANE_BUFFER_SIZE);
}

// Empty, one page, and the full size without storage (a sparse file).
INSTANTIATE_TEST_SUITE_P(Sizes, UndersizedRegionTest, testing::Values(0, 4096, ORVANE_BUFFER_SIZE),
                         [](const testing::TestParamInfo<off_t>& size) {
                             return "bytes_" + std::to_string(size.param);
                         });

// The slash would sit inside the object's name, where only a leading one is portable. The result
// is a bad argument, not a refusal, since no object was looked at.
TEST_F(ObjectsTest, NameWithASlashIsRefusedBeforeAnyCall) {
    const OpenOutcome outcome = OpenUnder("a/b");
    EXPECT_EQ(outcome.result, ORVANE_RPC_BAD_ARGUMENT);
    // The adjacent literals join into the region's full quoted name, with the added leading slash.
    // Only that part of the text is required.
    EXPECT_NE(outcome.error.find("\"/a/b" ORVANE_SHARED_MEMORY_NAME "\""), std::string::npos)
        << outcome.error;
}

}  // namespace
}  // namespace rpc_tests
