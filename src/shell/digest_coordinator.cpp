#include "shell/digest_coordinator.hpp"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "shell/drop_rule.hpp"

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

// The name the page's File shows: the last component, as UTF-8 where the system's bytes are.
std::string displayName(const std::filesystem::path& path) {
    const std::u8string text = path.filename().u8string();
    return {text.begin(), text.end()};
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

DigestCoordinator::Launched DigestCoordinator::launch(const std::filesystem::path& path,
                                                      DigestSource source) {
    const auto& deliver = m_inbox->deliver;
    // The page may still wait for the run this one replaces; it learns that no result will come,
    // after hearing of the new run, which may be the same file chosen again.
    const std::uint64_t replaced = m_inbox->current;
    const auto announceReplaced = [&] {
        if (replaced != 0) {
            deliver(protocol::kDigestFailed, {{"run", replaced}, {"reason", "superseded"}});
        }
    };
    retire();
    reapFinished();
    const std::uint64_t id = ++m_lastRun;
    m_inbox->current = id;

    auto opened = digest::FileDigest::open(path);
    if (!opened) {
        m_inbox->current = 0;
        deliver(protocol::kDigestFailed,
                {{"run", id}, {"reason", reasonText(opened.error().failure)}});
        announceReplaced();
        return {id, std::nullopt};
    }
    const auto& stamp = opened->stamp();
    m_lastRead = Read{id, path, stamp};
    // Whole milliseconds, rounded down, as the page's File reports its modification time.
    auto modifiedMs = stamp.modifiedNs / 1'000'000;
    if (stamp.modifiedNs < 0 && stamp.modifiedNs % 1'000'000 != 0) --modifiedMs;
    deliver(protocol::kDigestStarted,
            {{"run", id},
             {"source", source == DigestSource::Chooser ? "chooser" : "drop"},
             {"name", displayName(path)},
             {"size", stamp.size},
             {"modified", modifiedMs}});
    announceReplaced();

    auto run = std::make_shared<Run>();
    run->id = id;
    std::weak_ptr<Inbox> inbox = m_inbox;
    // Tasks run on the window's thread and deliver only while their run is still the current one.
    auto sendIfCurrent = [inbox, id](const protocol::Event& event, const nlohmann::json& payload) {
        auto box = inbox.lock();
        if (!box || box->current != id) return;
        if (event.name != protocol::kDigestProgress.name) box->current = 0;
        box->deliver(event, payload);
    };
    const std::uint64_t size = stamp.size;
    const auto interval = m_options.progressInterval;
    const auto blockBytes = m_options.blockBytes;
    try {
        run->worker = std::jthread([opened = std::move(*opened), outbox = m_outbox, end = run->end,
                                    sendIfCurrent, interval, blockBytes,
                                    id](const std::stop_token& stop) mutable {
            {
                // Closed in this scope, so that a coordinator that saw the end finds it closed.
                auto file = std::move(opened);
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
                auto result = file.run(stop, progress, blockBytes);
                if (result) {
                    outbox->post([sendIfCurrent, id, text = digest::digestText(*result)] {
                        sendIfCurrent(protocol::kDigestFinished, {{"run", id}, {"digest", text}});
                    });
                } else if (result.error().failure != digest::DigestFailure::Cancelled) {
                    outbox->post([sendIfCurrent, id, reason = reasonText(result.error().failure)] {
                        sendIfCurrent(protocol::kDigestFailed, {{"run", id}, {"reason", reason}});
                    });
                }
            }
            const std::lock_guard lock(end->mutex);
            end->finished = true;
            end->reached.notify_all();
        });
    } catch (const std::system_error&) {
        m_inbox->current = 0;
        deliver(protocol::kDigestFailed, {{"run", id}, {"reason", "unreadable"}});
        return {id, std::nullopt};
    }
    m_active = std::move(run);
    return {id, size};
}

nlohmann::json DigestCoordinator::offerChoice(const std::filesystem::path& path) {
    const auto launched = launch(path, DigestSource::Chooser);
    return {{"run", launched.id},
            {"name", displayName(path)},
            {"size", launched.size ? nlohmann::json(*launched.size) : nlohmann::json(nullptr)}};
}

void DigestCoordinator::offerDrop(const std::vector<std::filesystem::path>& files) {
    const auto offered = chooseFromDrop(files.size());
    nlohmann::json choice = {{"count", offered.count}, {"run", nullptr}, {"name", nullptr}};
    if (offered.digestTheFile) {
        choice["run"] = start(files.front(), DigestSource::Drop);
        choice["name"] = displayName(files.front());
    }
    m_inbox->deliver(protocol::kFileDropChoice, choice);
}

void DigestCoordinator::cancel(std::uint64_t run) {
    if (run == 0 || m_inbox->current != run) return;
    m_inbox->current = 0;
    retire();
}

void DigestCoordinator::checkFile(std::uint64_t run,
                                  std::function<void(std::string state)> answer) {
    if (!m_lastRead || m_lastRead->run != run) {
        answer("changed");
        return;
    }
    runAside(
        [read = *m_lastRead] {
            const auto now = digest::stampOf(read.path);
            if (!now) {
                return now.error().failure == digest::DigestFailure::Missing ? "gone" : "changed";
            }
            return *now == read.stamp ? "same" : "changed";
        },
        std::move(answer));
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
