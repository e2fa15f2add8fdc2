#include "shell/digest_coordinator.hpp"

#include <system_error>
#include <utility>

#include "shell/drop_rule.hpp"

namespace parvola::shell {

struct DigestCoordinator::Run {
    std::uint64_t id = 0;
    std::atomic<bool> finished{false};
    // Last, so that it is joined before the flag it sets goes away.
    std::jthread worker;
};

namespace {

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
    : m_options(options), m_inbox(std::make_shared<Inbox>(Inbox{std::move(services), 0})) {}

DigestCoordinator::~DigestCoordinator() {
    m_inbox.reset();
    retire();
    for (auto& run : m_retired) run->worker.request_stop();
    // jthread joins on destruction; each worker sees the stop within one block.
    m_retired.clear();
}

std::uint64_t DigestCoordinator::start(const std::filesystem::path& path, DigestSource source) {
    const auto& deliver = m_inbox->services.deliver;
    // The page may still wait for the run this one replaces; it learns that no result will come,
    // after hearing of the new run, which may be the same file chosen again.
    const std::uint64_t replaced = m_inbox->current;
    const auto announceReplaced = [&] {
        if (replaced != 0) {
            deliver(kDigestFailedEvent, {{"run", replaced}, {"reason", "superseded"}});
        }
    };
    retire();
    reapFinished();
    const std::uint64_t id = ++m_lastRun;
    m_inbox->current = id;

    auto opened = digest::FileDigest::open(path);
    if (!opened) {
        m_inbox->current = 0;
        deliver(kDigestFailedEvent, {{"run", id}, {"reason", reasonText(opened.error().failure)}});
        announceReplaced();
        return id;
    }
    const auto& stamp = opened->stamp();
    // Whole milliseconds, rounded down, as the page's File reports its modification time.
    auto modifiedMs = stamp.modifiedNs / 1'000'000;
    if (stamp.modifiedNs < 0 && stamp.modifiedNs % 1'000'000 != 0) --modifiedMs;
    deliver(kDigestStartedEvent, {{"run", id},
                                  {"source", source == DigestSource::Chooser ? "chooser" : "drop"},
                                  {"name", displayName(path)},
                                  {"size", stamp.size},
                                  {"modified", modifiedMs}});
    announceReplaced();

    auto run = std::make_shared<Run>();
    run->id = id;
    std::weak_ptr<Inbox> inbox = m_inbox;
    const auto post = m_inbox->services.postToWindowThread;
    // Tasks run on the window's thread and deliver only while their run is still the current one.
    auto sendIfCurrent = [inbox, id](std::string_view event, const nlohmann::json& payload) {
        auto box = inbox.lock();
        if (!box || box->current != id) return;
        if (event != kDigestProgressEvent) box->current = 0;
        box->services.deliver(event, payload);
    };
    const auto interval = m_options.progressInterval;
    const auto blockBytes = m_options.blockBytes;
    try {
        run->worker =
            std::jthread([file = std::move(*opened), post, sendIfCurrent, interval, blockBytes, id,
                          done = &run->finished](const std::stop_token& stop) mutable {
                auto lastProgress = std::chrono::steady_clock::now();
                const auto progress = [&](std::uint64_t bytes, std::uint64_t total) {
                    const auto now = std::chrono::steady_clock::now();
                    if (now - lastProgress < interval || bytes == total) return;
                    lastProgress = now;
                    post([sendIfCurrent, id, bytes, total] {
                        sendIfCurrent(kDigestProgressEvent,
                                      {{"run", id}, {"done", bytes}, {"total", total}});
                    });
                };
                auto result = file.run(stop, progress, blockBytes);
                if (result) {
                    post([sendIfCurrent, id, text = digest::digestText(*result)] {
                        sendIfCurrent(kDigestFinishedEvent, {{"run", id}, {"digest", text}});
                    });
                } else if (result.error().failure != digest::DigestFailure::Cancelled) {
                    post([sendIfCurrent, id, reason = reasonText(result.error().failure)] {
                        sendIfCurrent(kDigestFailedEvent, {{"run", id}, {"reason", reason}});
                    });
                }
                done->store(true);
            });
    } catch (const std::system_error&) {
        m_inbox->current = 0;
        deliver(kDigestFailedEvent, {{"run", id}, {"reason", "unreadable"}});
        return id;
    }
    m_active = std::move(run);
    return id;
}

void DigestCoordinator::offerDrop(const std::vector<std::filesystem::path>& files) {
    const auto offered = chooseFromDrop(files.size());
    nlohmann::json choice = {{"count", offered.count}, {"run", nullptr}, {"name", nullptr}};
    if (offered.digestTheFile) {
        choice["run"] = start(files.front(), DigestSource::Drop);
        choice["name"] = displayName(files.front());
    }
    m_inbox->services.deliver(kFileDropChoiceEvent, choice);
}

void DigestCoordinator::cancel(std::uint64_t run) {
    if (run == 0 || m_inbox->current != run) return;
    m_inbox->current = 0;
    retire();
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
    std::erase_if(m_retired, [](const std::shared_ptr<Run>& run) { return run->finished.load(); });
}

}  // namespace parvola::shell
