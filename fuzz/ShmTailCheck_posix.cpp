// Checks that under AddressSanitizer the real stand-in's shared-memory mapping ends where the
// buffer ends: the rest of its last page is poisoned while mapped, an access one byte past the
// buffer kills the process with a report, and unmapping lifts the poison again.
#include <sanitizer/asan_interface.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "OrvaneProtocol.h"
#include "VIpc.h"

namespace {

constexpr int32_t kBufferSize = ORVANE_BUFFER_SIZE;
const char* const kName = ORVANE_SHARED_MEMORY_NAME;

int g_failures = 0;

void Expect(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "FAILED: %s\n", what);
        ++g_failures;
    }
}

// Reads the byte at address in a child process; true when the child died of it.
bool ReadKillsChild(const volatile uint8_t* address) {
    const pid_t child = fork();
    if (child == 0) {
        // The report is the expected outcome; keep it out of the test's output.
        std::freopen("/dev/null", "w", stderr);
        const uint8_t value = *address;
        _exit(value == 0xFF ? 3 : 0);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) {
        return false;
    }
    return !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace

int main() {
    // A name of its own, so that it meets no other run's buffer.
    const std::string prefix = "shmtail" + std::to_string(getpid()) + "_";
    setenv("VIPC_PREFIX", prefix.c_str(), 1);

    uint8_t* data = nullptr;
    {
        VShareMemory memory;
        Expect(memory.Open(kName, kBufferSize, VSIDE_MODULE, nullptr) == 0, "Open");
        data = static_cast<uint8_t*>(memory.Data());
        Expect(data != nullptr, "Data");
        if (data == nullptr) {
            return 1;
        }
        const auto pageSize = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t mapped = (kBufferSize + pageSize - 1) / pageSize * pageSize;
        Expect(__asan_region_is_poisoned(data, kBufferSize) == nullptr, "the buffer is usable");
        Expect(__asan_address_is_poisoned(data + kBufferSize) != 0, "first byte past the buffer");
        Expect(__asan_address_is_poisoned(data + mapped - 1) != 0, "last byte of the last page");
        Expect(!ReadKillsChild(data + kBufferSize - 1), "reading the last byte");
        Expect(ReadKillsChild(data + kBufferSize), "reading one byte past the buffer");
        Expect(memory.Close() == 0, "Close");
        Expect(__asan_address_is_poisoned(data + kBufferSize) == 0, "poison lifted by Close");
    }
    shm_unlink(("/" + prefix + kName).c_str());
    if (g_failures == 0) {
        std::puts("shared-memory tail is poisoned while mapped");
    }
    return g_failures == 0 ? 0 : 1;
}
