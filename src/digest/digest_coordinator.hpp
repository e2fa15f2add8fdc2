#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

#include "digest/file_digest.hpp"
#include "digest/window_outbox.hpp"

namespace parvola::digest {

// Why a run ends without a digest: the file's own failures, or a newer run that replaced it.
enum class RunFailure { Missing, NotAFile, Unreadable, Changed, Superseded };

// What a second look at a finished run's file finds.
// NoAnswer: its file system did not answer within kCheckPatience.
enum class FileState { Same, Changed, Gone, NoAnswer };

// The file a finished run read, its stamp when it was opened, and what the run made of it.
struct FinishedRead {
    std::uint64_t run = 0;
    std::filesystem::path path;
    FileStamp stamp;
    Digest256 sha256{};
    // Only when the run was started with sm3.
    std::optional<Digest256> sm3{};
};

// Runs the host's digests, one at a time, each on a worker thread that opens, reads and hashes its
// file, and reports their progress and results on the window's thread. It digests only the paths
// it is given (the caller decides which files may be read); a run is known by its number.
// Every member function is called on the window's thread.
class DigestCoordinator {
public:
    // What becomes of the current run, told on the window's thread; nothing is told of a run
    // after its finished or failed, nor of one cancelled or replaced.
    struct Reports {
        // The worker opened the file; stamp is what the digest holds it to.
        std::function<void(std::uint64_t run, const FileStamp& stamp)> started;
        // At most every progress interval: bytes hashed and in all, and the time since the worker
        // began reading, measured beside the read, so that a late delivery skews no rate.
        std::function<void(std::uint64_t run, std::uint64_t done, std::uint64_t total,
                           std::chrono::milliseconds elapsed)>
            progressed;
        // sm3 holds a digest only when the run was started with sm3.
        std::function<void(std::uint64_t run, const Digest256& sha256,
                           const std::optional<Digest256>& sm3)>
            finished;
        std::function<void(std::uint64_t run, RunFailure failure)> failed;
    };
    struct Services {
        // Runs task on the window's thread; called from worker threads.
        WindowOutbox::PostFn postToWindowThread;
        Reports reports;
    };
    struct Options {
        // Four times a second moves the figures visibly without a flood of events for a long read.
        std::chrono::milliseconds progressInterval{250};
        std::size_t blockBytes = kReadBlockBytes;
    };
    // What one run makes beside SHA-256.
    struct StartOptions {
        // SM3 from the same read of the file, the two hashes side by side.
        bool sm3 = false;
    };

    explicit DigestCoordinator(Services services) : DigestCoordinator(std::move(services), {}) {}
    DigestCoordinator(Services services, Options options);
    // Stops every run; nothing is reported afterwards, and no worker calls the services again.
    // A worker that does not end within a moment (a read from a dead network share or mount that
    // hangs) is left to end by itself, holding nothing but its own file and buffers.
    ~DigestCoordinator();
    DigestCoordinator(const DigestCoordinator&) = delete;
    DigestCoordinator& operator=(const DigestCoordinator&) = delete;

    // Stops the current run (reporting it as superseded) and starts one for path, which only the
    // run's worker opens: a file whose open hangs never holds up the caller. The worker reports
    // the run as started once the file is open, or as failed. Returns its number.
    std::uint64_t start(const std::filesystem::path& path, StartOptions options);
    std::uint64_t start(const std::filesystem::path& path) { return start(path, StartOptions{}); }
    // Stops run if it is the current one; nothing more of it is reported.
    void cancel(std::uint64_t run);
    // Stops every run and forgets the finished ones, as a new document of the page knows none.
    void cancelAll();
    // Looks again, on a thread of its own, at the file the latest finished run read: answer is
    // called on the window's thread with Same (its name still leads to the same, unchanged
    // file), Changed, Gone (nothing at its path), or NoAnswer (its file system did not answer
    // within kCheckPatience); Changed for any run but that one. After the coordinator's end,
    // answer is not called.
    void checkFile(std::uint64_t run, std::function<void(FileState state)> answer);
    // What run read, while it is the latest finished run; nothing for any other.
    std::optional<FinishedRead> finishedRead(std::uint64_t run) const;

private:
    struct Run;
    class Worker;
    using Read = FinishedRead;
    // What the posted tasks may touch; it lives on the window's thread and dies with the
    // coordinator, after which late tasks find nothing to report to.
    struct Inbox {
        Reports reports;
        std::uint64_t current = 0;
        std::optional<Read> lastFinished{};
    };

    void retire();
    void reapFinished();

    Options m_options;
    std::shared_ptr<Inbox> m_inbox;
    std::shared_ptr<WindowOutbox> m_outbox;
    std::uint64_t m_lastRun = 0;
    std::shared_ptr<Run> m_active;
    // Ends the looks still waiting on a file system when the coordinator ends.
    std::stop_source m_lookStop;
    std::vector<std::shared_ptr<Run>> m_retired;
};

}  // namespace parvola::digest
