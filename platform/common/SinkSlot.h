// A replaceable (function, user pointer) pair that many threads read while another swaps it.
// Private to the stand-ins: the logger's and the messaging library's host-facing sinks.
#pragma once

#include <atomic>
#include <mutex>
#include <new>

namespace vplatform {

// Each distinct pair lives in a node that is never freed, so one atomic load always yields a
// function and the user pointer installed with it, and a read takes no lock. Nodes are shared
// by equal pairs, so swapping back and forth between a few sinks does not grow the list.
template <typename Fn>
class SinkSlot {
public:
    struct Binding {
        Fn fn;
        void* user;
        Binding* next;
    };

    // The installed pair, or null when there is none.
    const Binding* Current() const { return m_current.load(std::memory_order_acquire); }

    // Installs (fn, user); a null fn removes the sink. A thread that is inside the previous sink
    // finishes that call. Keeps the previous pair when no memory is left for a new node.
    void Set(Fn fn, void* user) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (fn == nullptr) {
            m_current.store(nullptr, std::memory_order_release);
            return;
        }
        if (const Binding* binding = Intern(fn, user)) {
            m_current.store(binding, std::memory_order_release);
        }
    }

private:
    const Binding* Intern(Fn fn, void* user) {
        for (const Binding* binding = m_all; binding != nullptr; binding = binding->next) {
            if (binding->fn == fn && binding->user == user) {
                return binding;
            }
        }
        Binding* fresh = new (std::nothrow) Binding{fn, user, m_all};
        if (fresh != nullptr) {
            m_all = fresh;
        }
        return fresh;
    }

    std::atomic<const Binding*> m_current{nullptr};
    std::mutex m_mutex;        // serialises Set
    Binding* m_all = nullptr;  // every pair ever installed; a reader may still hold any of them
};

}  // namespace vplatform
