#include "digest/digest_coordinator.hpp"

#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "digest/file_checks.hpp"

namespace parvola::digest {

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

RunFailure runFailure(DigestFailure failure) {
    switch (failure) {
        case DigestFailure::Missing:
            return RunFailure::Missing;
        case DigestFailure::NotAFile:
            return RunFailure::NotAFile;
        case DigestFailure::Changed:
            return RunFailure::Changed;
        case DigestFailure::Cancelled:
        case DigestFailure::Unreadable:
            break;
    }
    return RunFailure::Unreadable;
}

}  // namespace

// One run's worker thread: opens the file, reads it whole and reports each step through the
// outbox. What it reports reaches the reports only while its run is still the current one.
class DigestCoordinator::Worker {
public:
    Worker(std::uint64_t id, std::filesystem::path path, Options options, StartOptions start,
           std::shared_ptr<WindowOutbox> outbox, std::weak_ptr<Inbox> inbox,
           std::shared_ptr<Run::End> end)
        : m_id(id),
          m_path(std::move(path)),
          m_options(options),
          m_start(start),
          m_outbox(std::move(outbox)),
          m_inbox(std::move(inbox)),
          m_end(std::move(end)) {}

    void operator()(const std::stop_token& stop) {
        digestFile(stop);
        const std::lock_guard lock(m_end->mutex);
        m_end->finished = true;
        m_end->reached.notify_all();
    }

private:
    // The file is closed when this returns, so that a coordinator that saw the end finds it
    // closed.
    void digestFile(const std::stop_token& stop) {
        auto opened = FileDigest::open(m_path, stop);
        if (!opened) {
            // Stopped while the open hung: nobody waits for this run any more.
            if (opened.error().failure != DigestFailure::Cancelled) failed(opened.error());
            return;
        }
        if (stop.stop_requested()) return;
        const FileStamp stamp = opened->stamp();
        report(false, [stamp](Inbox& box, std::uint64_t id) { box.reports.started(id, stamp); });
        auto result = opened->run(
            stop, throttledProgress(),
            {.hashes = {.sha256 = true, .sm3 = m_start.sm3}, .blockBytes = m_options.blockBytes});
        if (!result) {
            if (result.error().failure != DigestFailure::Cancelled) failed(result.error());
            return;
        }
        report(true, [read = Read{m_id, m_path, stamp, *result->sha256, result->sm3},
                      digests = *result](Inbox& box, std::uint64_t id) {
            // What a later look at the file compares with.
            box.lastFinished = read;
            box.reports.finished(id, *digests.sha256, digests.sm3);
        });
    }

    void failed(const DigestError& error) {
        report(true, [failure = runFailure(error.failure)](Inbox& box, std::uint64_t id) {
            box.reports.failed(id, failure);
        });
    }

    // Reports the bytes done at most every progress interval, and never the last block, whose
    // news is the result.
    ProgressFn throttledProgress() {
        const auto began = std::chrono::steady_clock::now();
        return [this, began, last = began](std::uint64_t done, std::uint64_t total) mutable {
            const auto now = std::chrono::steady_clock::now();
            if (now - last < m_options.progressInterval || done == total) return;
            last = now;
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - began);
            report(false, [done, total, elapsed](Inbox& box, std::uint64_t id) {
                box.reports.progressed(id, done, total, elapsed);
            });
        };
    }

    // Posts deliver to the window's thread, where it runs only while this run is the current
    // one; a run's last report (finished or failed) ends that.
    void report(bool last, std::function<void(Inbox&, std::uint64_t id)> deliver) {
        m_outbox->post([inbox = m_inbox, id = m_id, last, deliver = std::move(deliver)] {
            auto box = inbox.lock();
            if (!box || box->current != id) return;
            if (last) box->current = 0;
            deliver(*box, id);
        });
    }

    std::uint64_t m_id;
    std::filesystem::path m_path;
    Options m_options;
    StartOptions m_start;
    std::shared_ptr<WindowOutbox> m_outbox;
    std::weak_ptr<Inbox> m_inbox;
    std::shared_ptr<Run::End> m_end;
};

DigestCoordinator::DigestCoordinator(Services services, Options options)
    : m_options(options),
      m_inbox(std::make_shared<Inbox>(Inbox{std::move(services.reports), 0})),
      m_outbox(std::make_shared<WindowOutbox>(std::move(services.postToWindowThread))) {}

DigestCoordinator::~DigestCoordinator() {
    m_inbox.reset();
    m_lookStop.request_stop();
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

std::uint64_t DigestCoordinator::start(const std::filesystem::path& path, StartOptions options) {
    // The caller may still wait for the run this one replaces; it learns that no result will
    // come.
    if (const std::uint64_t replaced = std::exchange(m_inbox->current, 0); replaced != 0) {
        m_inbox->reports.failed(replaced, RunFailure::Superseded);
    }
    retire();
    reapFinished();
    const std::uint64_t id = ++m_lastRun;
    m_inbox->current = id;

    auto run = std::make_shared<Run>();
    run->id = id;
    try {
        run->worker =
            std::jthread(Worker(id, path, m_options, options, m_outbox, m_inbox, run->end));
    } catch (const std::system_error&) {
        m_inbox->current = 0;
        m_inbox->reports.failed(id, RunFailure::Unreadable);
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

void DigestCoordinator::cancelAll() {
    m_inbox->current = 0;
    // Forgotten as well: a later look at a run of before is a look at an unknown run.
    m_inbox->lastFinished.reset();
    retire();
}

void DigestCoordinator::checkFile(std::uint64_t run, std::function<void(FileState state)> answer) {
    const auto& read = m_inbox->lastFinished;
    if (!read || read->run != run) {
        answer(FileState::Changed);
        return;
    }
    auto look = [read = *read, stop = m_lookStop.get_token()] {
        switch (checkStamp(read.path, read.stamp, stop)) {
            case FileCheck::Same:
                return FileState::Same;
            case FileCheck::Gone:
                return FileState::Gone;
            case FileCheck::NoAnswer:
                return FileState::NoAnswer;
            case FileCheck::Changed:
            case FileCheck::Cancelled:
                break;
        }
        return FileState::Changed;
    };
    // Without a thread to look, the file cannot be vouched for.
    auto shared = std::make_shared<std::function<void(FileState)>>(std::move(answer));
    if (!runAside<FileState>(m_outbox, m_inbox, std::move(look),
                             [shared](FileState state) { (*shared)(state); })) {
        (*shared)(FileState::Changed);
    }
}

std::optional<FinishedRead> DigestCoordinator::finishedRead(std::uint64_t run) const {
    const auto& read = m_inbox->lastFinished;
    if (!read || read->run != run) return std::nullopt;
    return read;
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

}  // namespace parvola::digest
