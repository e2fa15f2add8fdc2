#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace parvola::digest {

// A worker's only way to the window's thread. It holds the host's post function until its owner
// closes it; a worker still running after that posts nothing and so never reaches the host's
// queue or main loop.
class WindowOutbox {
public:
    using PostFn = std::function<void(std::function<void()> task)>;

    explicit WindowOutbox(PostFn post) : m_post(std::move(post)) {}

    void post(std::function<void()> task) {
        const std::lock_guard lock(m_mutex);
        if (m_post) m_post(std::move(task));
    }

    // Once it returns, no worker is inside the post function or will enter it. The function is
    // handed back so that what it holds of the host is released on the caller's thread.
    PostFn close() {
        const std::lock_guard lock(m_mutex);
        return std::exchange(m_post, nullptr);
    }

private:
    std::mutex m_mutex;
    PostFn m_post;
};

// Runs work on a thread of its own, so that the window's thread never waits on the file system,
// and hands its result to answer on the window's thread while owner lives. Detached: work that
// hangs must not hold up the window or its closing. False, and answer uncalled, when no thread
// can be had.
template <class Result>
bool runAside(const std::shared_ptr<WindowOutbox>& outbox, std::weak_ptr<const void> owner,
              std::function<Result()> work, std::function<void(Result)> answer) {
    try {
        std::thread([work = std::move(work), outbox, owner = std::move(owner),
                     answer = std::move(answer)]() mutable {
            outbox->post([owner, answer = std::move(answer), result = work()]() mutable {
                if (owner.lock()) answer(std::move(result));
            });
        }).detach();
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

}  // namespace parvola::digest
