#include "shell/digest_coordinator.hpp"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "shell/rules/hand_over_rule.hpp"

namespace parvola::shell {

// The workers' only way to the window's thread. It holds the host's post function until the
// coordinator closes it; a worker still running after that posts nothing and so never reaches
// the host's queue or main loop.
class DigestCoordinator::Outbox {
public:
    using PostFn = decltype(Services::postToWindowThread);

    explicit Outbox(PostFn post) : m_post(std::move(post)) {}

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

struct DigestCoordinator::Run {
    // Shared with the worker, which holds its own reference: a worker left running outlives
    // the coordinator.
    struct End {
        std::mutex mutex;
        std::condition_variable reached;
        bool finished = false;
    };

    bool finished() const {
        const std::lock_guard lock(end->mutex);
        return end->finished;
    }
    bool finishesBy(std::chrono::steady_clock::time_point deadline) const {
        std::unique_lock lock(end->mutex);
        return end->reached.wait_until(lock, deadline, [this] { return end->finished; });
    }

    std::uint64_t id = 0;
    std::shared_ptr<End> end = std::make_shared<End>();
    std::jthread worker;
};

namespace {

// How long a closing window waits for its stopped workers. A worker sees the stop within one
// block; one that takes longer is waiting on a read that may never return.
constexpr std::chrono::milliseconds kStopGrace{200};

std::string reasonText(digest::DigestFailure failure) {
    switch (failure) {
        case digest::DigestFailure::Missing:
            return "missing";
        case digest::DigestFailure::NotAFile:
            return "not-a-file";
        case digest::DigestFailure::Changed:
            return "changed";
        case digest::DigestFailure::Cancelled:
            return "cancelled";
        case digest::DigestFailure::Unreadable:
            break;
    }
    return "unreadable";
}

// Whole milliseconds, rounded down, as the page's File reports its modification time.
std::int64_t modifiedMilliseconds(std::int64_t modifiedNs) {
    auto ms = modifiedNs / 1'000'000;
    if (modifiedNs < 0 && modifiedNs % 1'000'000 != 0) --ms;
    return ms;
}

}  // namespace

DigestCoordinator::DigestCoordinator(Services services, Options options)
    : m_options(options),
      m_inbox(std::make_shared<Inbox>(Inbox{std::move(services.deliver), 0})),
      m_outbox(std::make_shared<Outbox>(std::move(services.postToWindowThread))) {}

DigestCoordinator::~DigestCoordinator() {
    m_inbox.reset();
    // Released at the end of this scope, on the window's thread, once no worker can call it.
    const auto post = m_outbox->close();
    retire();
    // Stopped workers are joined, except one blocked in a read: waiting for it would keep the
    // closed window's process alive for as long as the read hangs, so it is left to end alone.
    const auto deadline = std::chrono::steady_clock::now() + kStopGrace;
    for (auto& run : m_retired) {
        if (!run->finishesBy(deadline)) run->worker.detach();
    }
    m_retired.clear();
}

std::uint64_t DigestCoordinator::start(const std::filesystem::path& path, DigestSource source,
                                       bool sm3) {
    // The page may still wait for the run this one replaces; it learns that no result will come.
    if (const std::uint64_t replaced = m_inbox->current; replaced != 0) {
        m_inbox->deliver(protocol::kDigestFailed, {{"run", replaced}, {"reason", "superseded"}});
    }
    retire();
    reapFinished();
    const std::uint64_t id = ++m_lastRun;
    m_inbox->current = id;

    auto run = std::make_shared<Run>();
    run->id = id;
    std::weak_ptr<Inbox> inbox = m_inbox;
    // Tasks run on the window's thread and deliver only while their run is still the current one;
    // its last word (finished or failed) ends that.
    auto sendIfCurrent = [inbox, id](const protocol::Event& event, const nlohmann::json& payload) {
        auto box = inbox.lock();
        if (!box || box->current != id) return;
        if (event.name == protocol::kDigestFinished.name ||
            event.name == protocol::kDigestFailed.name) {
            box->current = 0;
        }
        box->deliver(event, payload);
    };
    const auto interval = m_options.progressInterval;
    const auto blockBytes = m_options.blockBytes;
    const char* sourceText = source == DigestSource::Chooser ? "chooser" : "drop";
    try {
        run->worker = std::jthread([path, sourceText, outbox = m_outbox, end = run->end,
                                    sendIfCurrent, inbox, interval, blockBytes, sm3,
                                    id](const std::stop_token& stop) {
            {
                // Closed in this scope, so that a coordinator that saw the end finds it closed.
                auto opened = digest::FileDigest::open(path, stop);
                if (!opened && opened.error().failure == digest::DigestFailure::Cancelled) {
                    // Stopped while the open hung: nobody waits for this run any more.
                } else if (!opened) {
                    outbox->post([sendIfCurrent, id, reason = reasonText(opened.error().failure)] {
                        sendIfCurrent(protocol::kDigestFailed, {{"run", id}, {"reason", reason}});
                    });
                } else if (!stop.stop_requested()) {
                    const auto& stamp = opened->stamp();
                    outbox->post(
                        [sendIfCurrent, started = nlohmann::json{
                                            {"run", id},
                                            {"source", sourceText},
                                            {"name", handOverName(path)},
                                            {"size", stamp.size},
                                            {"modified", modifiedMilliseconds(stamp.modifiedNs)},
                                        }] { sendIfCurrent(protocol::kDigestStarted, started); });
                    auto lastProgress = std::chrono::steady_clock::now();
                    const auto progress = [&](std::uint64_t bytes, std::uint64_t total) {
                        const auto now = std::chrono::steady_clock::now();
                        if (now - lastProgress < interval || bytes == total) return;
                        lastProgress = now;
                        outbox->post([sendIfCurrent, id, bytes, total] {
                            sendIfCurrent(protocol::kDigestProgress,
                                          {{"run", id}, {"done", bytes}, {"total", total}});
                        });
                    };
                    auto result = opened->run(
                        stop, progress,
                        {.hashes = {.sha256 = true, .sm3 = sm3}, .blockBytes = blockBytes});
                    if (result) {
                        const nlohmann::json sm3Text =
                            result->sm3 ? nlohmann::json(digest::digestText(*result->sm3))
                                        : nlohmann::json(nullptr);
                        outbox->post([sendIfCurrent, inbox, read = Read{id, path, stamp}, id,
                                      text = digest::digestText(*result->sha256), sm3Text] {
                            // What a later look at the file compares with.
                            if (auto box = inbox.lock(); box && box->current == id) {
                                box->lastFinished = read;
                            }
                            sendIfCurrent(protocol::kDigestFinished,
                                          {{"run", id}, {"digest", text}, {"sm3", sm3Text}});
                        });
                    } else if (result.error().failure != digest::DigestFailure::Cancelled) {
                        outbox->post(
                            [sendIfCurrent, id, reason = reasonText(result.error().failure)] {
                                sendIfCurrent(protocol::kDigestFailed,
                                              {{"run", id}, {"reason", reason}});
                            });
                    }
                }
            }
            const std::lock_guard lock(end->mutex);
            end->finished = true;
            end->reached.notify_all();
        });
    } catch (const std::system_error&) {
        m_inbox->current = 0;
        m_inbox->deliver(protocol::kDigestFailed, {{"run", id}, {"reason", "unreadable"}});
        return id;
    }
    m_active = std::move(run);
    return id;
}

void DigestCoordinator::cancel(std::uint64_t run) {
    if (run == 0 || m_inbox->current != run) return;
    m_inbox->current = 0;
    retire();
}

void DigestCoordinator::checkFile(std::uint64_t run,
                                  std::function<void(std::string state)> answer) {
    const auto& read = m_inbox->lastFinished;
    if (!read || read->run != run) {
        answer("changed");
        return;
    }
    runAside(
        [read = *read] {
            const auto now = digest::stampOf(read.path);
            if (!now) {
                return now.error().failure == digest::DigestFailure::Missing ? "gone" : "changed";
            }
            return *now == read.stamp ? "same" : "changed";
        },
        std::move(answer));
}

std::optional<std::filesystem::path> DigestCoordinator::finishedFile(std::uint64_t run) const {
    const auto& read = m_inbox->lastFinished;
    if (!read || read->run != run) return std::nullopt;
    return read->path;
}

void DigestCoordinator::runAside(std::function<std::string()> work,
                                 std::function<void(std::string result)> answer) {
    std::weak_ptr<Inbox> inbox = m_inbox;
    auto answers = std::make_shared<std::function<void(std::string)>>(std::move(answer));
    try {
        // Detached: work that hangs must not hold up the window or its closing.
        std::thread([work = std::move(work), outbox = m_outbox, inbox, answers] {
            outbox->post([inbox, answers, result = work()] {
                if (inbox.lock()) (*answers)(result);
            });
        }).detach();
    } catch (const std::system_error&) {
        (*answers)("failed");
    }
}

void DigestCoordinator::cancelAll() {
    m_inbox->current = 0;
    retire();
}

void DigestCoordinator::retire() {
    if (!m_active) return;
    m_active->worker.request_stop();
    m_retired.push_back(std::move(m_active));
    m_active.reset();
}

void DigestCoordinator::reapFinished() {
    // A finished worker has returned from its loop, so joining it does not wait.
    std::erase_if(m_retired, [](const std::shared_ptr<Run>& run) { return run->finished(); });
}

}  // namespace parvola::shell
