#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "digest/file_digest.hpp"
#include "shell/session/page_protocol.hpp"

namespace parvola::shell {

// Where a file the host digests came from: the only two ways a path reaches the host.
enum class DigestSource { Chooser, Drop };

// Runs the host's digests, one at a time, each on a worker thread that opens, reads and hashes its
// file, and hands their progress and results to the window's thread as shell events. Only the
// session names files (the ones the user picked in the host's chooser or dropped on the window,
// once the page's gate accepted them); the page can only cancel a run.
// Every member function is called on the window's thread.
class DigestCoordinator {
public:
    struct Services {
        // Runs task on the window's thread; called from worker threads.
        std::function<void(std::function<void()> task)> postToWindowThread;
        // Hands an event to the page: protocol::kDigestStarted, kDigestProgress, kDigestFinished
        // and kDigestFailed, whose payloads carry the run's number.
        std::function<void(const protocol::Event& event, const nlohmann::json& payload)> deliver;
    };
    struct Options {
        std::chrono::milliseconds progressInterval{100};
        std::size_t blockBytes = digest::kReadBlockBytes;
    };

    explicit DigestCoordinator(Services services) : DigestCoordinator(std::move(services), {}) {}
    DigestCoordinator(Services services, Options options);
    // Stops every run; no event is delivered afterwards, and no worker calls the services again.
    // A worker that does not end within a moment (a read from a dead network share or mount that
    // hangs) is left to end by itself, holding nothing but its own file and buffers.
    ~DigestCoordinator();
    DigestCoordinator(const DigestCoordinator&) = delete;
    DigestCoordinator& operator=(const DigestCoordinator&) = delete;

    // Stops the current run (announcing it as superseded) and starts one for path, which only
    // the run's worker opens: a file whose open hangs never holds up the caller. The worker
    // announces the run as started once the file is open, or as failed. With sm3, the one read
    // makes SM3 beside SHA-256 and the finished event carries both. Returns its number.
    std::uint64_t start(const std::filesystem::path& path, DigestSource source, bool sm3 = false);
    // Stops run if it is the current one; nothing more of it is delivered.
    void cancel(std::uint64_t run);
    void cancelAll();
    // Looks again, on a thread of its own, at the file the latest finished run read: answer is
    // called on the window's thread with "same" (its name still leads to the same, unchanged
    // file), "changed", or "gone" (nothing at its path); "changed" for any run but that one. A
    // look that never ends (a dead network share) leaves answer uncalled; so does the
    // coordinator's end.
    void checkFile(std::uint64_t run, std::function<void(std::string state)> answer);
    // The file the latest finished run read, if run is that one; the page never learns it.
    std::optional<std::filesystem::path> finishedFile(std::uint64_t run) const;
    // Runs work on a thread of its own, so that the window's thread never waits on the file
    // system, and hands its result to answer on the window's thread ("failed" when no thread can
    // be had); after the coordinator's end, answer is not called.
    void runAside(std::function<std::string()> work,
                  std::function<void(std::string result)> answer);

private:
    struct Run;
    class Outbox;
    // What the posted tasks may touch; it lives on the window's thread and dies with the
    // coordinator, after which late tasks find nothing to deliver to.
    // The file a finished run read, and its stamp when it was opened.
    struct Read {
        std::uint64_t run = 0;
        std::filesystem::path path;
        digest::FileStamp stamp;
    };
    struct Inbox {
        decltype(Services::deliver) deliver;
        std::uint64_t current = 0;
        std::optional<Read> lastFinished{};
    };

    void retire();
    void reapFinished();

    Options m_options;
    std::shared_ptr<Inbox> m_inbox;
    std::shared_ptr<Outbox> m_outbox;
    std::uint64_t m_lastRun = 0;
    std::shared_ptr<Run> m_active;
    std::vector<std::shared_ptr<Run>> m_retired;
};

}  // namespace parvola::shell
