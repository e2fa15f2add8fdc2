#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <mutex>
#include <utility>

#include "shell/session/posted_task.hpp"

namespace parvola::win {

// Tasks that worker threads hand to the window's thread: the workers only queue them and wake the
// window with a message, whose handler then takes and runs them, so nothing that talks to the page
// runs on a worker.
class WindowTasks {
public:
    WindowTasks(HWND window, UINT wakeMessage) : m_window(window), m_wakeMessage(wakeMessage) {}

    // Queues task; called from any thread.
    void post(std::function<void()> task) {
        const std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
        // One wake-up covers every task queued before it is handled; a wake-up that could not be
        // posted is tried again with the next task.
        if (!m_wakePending) {
            m_wakePending = PostMessageW(m_window, m_wakeMessage, 0, 0) != FALSE;
        }
    }

    // Every task queued so far, in order; called on the window's thread.
    std::deque<std::function<void()>> take() {
        const std::lock_guard lock(m_mutex);
        m_wakePending = false;
        return std::exchange(m_tasks, {});
    }

    // Runs every task queued so far on the calling thread (the window's, on the wake message).
    void runQueued() {
        for (const auto& task : take()) shell::runPostedTask(task);
    }

private:
    HWND m_window;
    UINT m_wakeMessage;
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_tasks;
    bool m_wakePending = false;
};

}  // namespace parvola::win
