// Keeps the module's code loaded while its worker thread runs. On Windows a library cannot be
// torn down while one of its threads still runs in it: the teardown would wait for the thread
// under the loader lock, which the thread's own exit needs. So each worker holds a reference on
// the module and gives it back only as the very last thing it does, from system code.
#pragma once

class ModulePin {
public:
    // Takes a reference on the module that contains this code (nothing where none is needed).
    static ModulePin Acquire() noexcept;

    ModulePin(ModulePin&& other) noexcept : m_module(other.m_module) { other.m_module = nullptr; }
    ModulePin& operator=(ModulePin&&) = delete;
    ModulePin(const ModulePin&) = delete;
    ~ModulePin();  // gives the reference back, for a worker that never started

    // Ends the calling worker thread and gives the reference back. On Windows it does not
    // return; elsewhere it returns and the thread ends normally.
    void ReleaseAndEndThread() noexcept;

private:
    explicit ModulePin(void* module) : m_module(module) {}
    void* m_module;
};
