// Whether the process is ending with the module's other threads already gone. Windows ends
// every other thread of a process before its libraries' teardown, wherever they were, even
// inside a lock; elsewhere threads run on until the process is gone.
#pragma once

// True only during the library's teardown at process exit on Windows.
bool OtherThreadsEnded() noexcept;
