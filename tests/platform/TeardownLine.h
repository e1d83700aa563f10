// A test library whose teardown logs one line, as the module's destructor does. On Windows a
// library's teardown runs after the system has ended the process's other threads, whatever
// they were doing; on Linux exit() runs it while they still run.
#pragma once

#if defined(_WIN32)
#if defined(TEARDOWN_LINE_BUILDING)
#define TEARDOWN_LINE_API __declspec(dllexport)
#else
#define TEARDOWN_LINE_API
#endif
#else
#define TEARDOWN_LINE_API __attribute__((visibility("default")))
#endif

// The text of the line that the library's teardown logs once armed.
inline constexpr char kTeardownText[] = "library teardown";

// Makes the library's teardown log its line; unarmed, it logs nothing.
TEARDOWN_LINE_API void ArmTeardownLine();
