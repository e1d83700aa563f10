// The test library's teardown line: a static object's destructor, like the module's.
#include "TeardownLine.h"

#include "VLogger.h"

namespace {

struct LogsAtTeardown {
    bool armed = false;
    ~LogsAtTeardown() {
        if (armed) {
            VLogger::GetInstance().Log("teardown.cpp", 1, "~LogsAtTeardown", " [T] ", "",
                                       LOG_LEVEL_INFO, "%s", kTeardownText);
        }
    }
};

LogsAtTeardown g_logsAtTeardown;

}  // namespace

void ArmTeardownLine() { g_logsAtTeardown.armed = true; }
