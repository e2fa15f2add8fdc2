/*
 * Runs a task and catches anything it throws, printing the exception's message when it is a
 * std::exception, so the noexcept function never lets an exception out.
 */
#include "shell/session/posted_task.hpp"

#include <cstdio>
#include <exception>

namespace parvola::shell {

void runPostedTask(const std::function<void()>& task) noexcept {
    try {
        task();
    } catch (const std::exception& exception) {
        std::fprintf(stderr, "a task on the window's thread failed: %s\n", exception.what());
    } catch (...) {
        std::fprintf(stderr, "a task on the window's thread failed\n");
    }
}

}  // namespace parvola::shell
