#pragma once

#include <functional>

namespace parvola::shell {

// Runs, on the window's thread, a task that a worker handed to PageBackend::postToWindowThread.
// What it throws stops there: the line on the standard error stream names the failure, and the
// window's loop goes on with the next task.
void runPostedTask(const std::function<void()>& task) noexcept;

}  // namespace parvola::shell
