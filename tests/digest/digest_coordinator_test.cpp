#include "digest/digest_coordinator.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <sys/wait.h>

#include "hanging_share.hpp"
#include "stall_reads.h"
#include "temp_folder.hpp"

namespace parvola::digest {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The test's own thread plays the window's thread: posted tasks queue up until it runs them.
class WindowThread {
public:
    void post(std::function<void()> task) {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
        m_ready.notify_one();
    }

    // Runs posted tasks until done() holds or the time is up; returns done().
    bool runUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            std::unique_lock lock(m_mutex);
            if (!m_ready.wait_until(lock, deadline, [this] { return !m_tasks.empty(); })) {
                return done();
            }
            auto task = std::move(m_tasks.front());
            m_tasks.pop_front();
            lock.unlock();
            task();
        }
        return true;
    }

    void runPending(std::chrono::milliseconds settle = std::chrono::milliseconds(200)) {
        runUntil([] { return false; }, settle);
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_tasks;
};

// What the coordinator reported, by name, with its arguments as JSON.
struct Event {
    std::string name;
    json payload;
};
constexpr std::string_view kStarted = "started";
constexpr std::string_view kProgressed = "progressed";
constexpr std::string_view kFinished = "finished";
constexpr std::string_view kFailed = "failed";

const char* failureText(RunFailure failure) {
    switch (failure) {
        case RunFailure::Missing:
            return "missing";
        case RunFailure::NotAFile:
            return "not-a-file";
        case RunFailure::Unreadable:
            return "unreadable";
        case RunFailure::Changed:
            return "changed";
        case RunFailure::Superseded:
            return "superseded";
    }
    return "?";
}

class DigestCoordinatorTest : public ::testing::Test {
protected:
    DigestCoordinator::Reports reports() {
        return {
            .started =
                [this](std::uint64_t run, const FileStamp& stamp) {
                    m_events.push_back(
                        {std::string(kStarted),
                         {{"run", run}, {"size", stamp.size}, {"modifiedNs", stamp.modifiedNs}}});
                },
            .progressed =
                [this](std::uint64_t run, std::uint64_t done, std::uint64_t total,
                       std::chrono::milliseconds elapsed) {
                    m_events.push_back({std::string(kProgressed),
                                        {{"run", run},
                                         {"done", done},
                                         {"total", total},
                                         {"elapsed", elapsed.count()}}});
                },
            .finished =
                [this](std::uint64_t run, const Digest256& sha256,
                       const std::optional<Digest256>& sm3) {
                    m_events.push_back({std::string(kFinished),
                                        {{"run", run},
                                         {"digest", digestText(sha256)},
                                         {"sm3", sm3 ? json(digestText(*sm3)) : json(nullptr)}}});
                },
            .failed =
                [this](std::uint64_t run, RunFailure failure) {
                    m_events.push_back(
                        {std::string(kFailed), {{"run", run}, {"reason", failureText(failure)}}});
                },
        };
    }
    DigestCoordinator::Services services() {
        return {
            .postToWindowThread =
                [this](std::function<void()> task) { m_window.post(std::move(task)); },
            .reports = reports(),
        };
    }

    fs::path write(const std::string& name, const std::string& bytes) {
        return m_folder.write(name, bytes);
    }

    bool sawEvent(std::string_view name, std::uint64_t run) const {
        for (const auto& event : m_events) {
            if (event.name == name && event.payload.value("run", 0u) == run) return true;
        }
        return false;
    }

    std::vector<std::string> names() const {
        std::vector<std::string> out;
        out.reserve(m_events.size());
        for (const auto& event : m_events) out.push_back(event.name);
        return out;
    }

    test_support::TempFolder m_folder{"parvola-runs"};
    const fs::path& m_dir = m_folder.path();
    WindowThread m_window;
    std::vector<Event> m_events;
};

// Asked for SM3, the run's one read gives both digests, SM3 beside SHA-256 (GB/T 32905's "abc").
TEST_F(DigestCoordinatorTest, DeliversSm3BesideSha256WhenAskedFor) {
    DigestCoordinator coordinator(services());
    const auto run = coordinator.start(write("abc.pdf", "abc"), {.sm3 = true});
    ASSERT_TRUE(m_window.runUntil([&] { return sawEvent(kFinished, run); }));
    EXPECT_EQ(
        m_events.back().payload,
        (json{{"run", run},
              {"digest", "0xba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
              {"sm3", "0x66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0"}}));
}

TEST_F(DigestCoordinatorTest, AnnouncesTheOpenedFileThenDeliversItsDigest) {
    DigestCoordinator coordinator(services());
    const auto path = write("季度 報告.pdf", "abc");
    const auto run = coordinator.start(path);
    EXPECT_TRUE(m_events.empty()) << "only the run's worker opens the file";
    ASSERT_TRUE(m_window.runUntil([&] { return m_events.size() == 2; }));
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    const auto modifiedNs = info.st_mtim.tv_sec * 1'000'000'000LL + info.st_mtim.tv_nsec;
    EXPECT_EQ(m_events[0].name, kStarted);
    EXPECT_EQ(m_events[0].payload, (json{{"run", run}, {"size", 3}, {"modifiedNs", modifiedNs}}));
    EXPECT_EQ(m_events[1].name, kFinished);
    EXPECT_EQ(
        m_events[1].payload,
        (json{{"run", run},
              {"digest", "0xba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
              {"sm3", nullptr}}));
    // Only the latest finished run names its file, and only to the host.
    ASSERT_TRUE(coordinator.finishedRead(run));
    EXPECT_EQ(coordinator.finishedRead(run)->path, path);
    EXPECT_EQ(coordinator.finishedRead(run + 1), std::nullopt);

    // The same path again is a new run, of the new bytes.
    write("季度 報告.pdf", "second!");
    const auto again = coordinator.start(path);
    EXPECT_NE(again, run);
    ASSERT_TRUE(m_window.runUntil([&] { return sawEvent(kFinished, again); }));
    EXPECT_EQ(m_events[2].payload["size"], 7);
}

TEST_F(DigestCoordinatorTest, ReportsWhyAFileGivesNoDigest) {
    const auto fifo = m_dir / "pipe.pdf";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(m_dir / "folder.pdf");
    fs::create_symlink(m_dir / "gone.pdf", m_dir / "dangling.pdf");
    const auto locked = write("locked.pdf", "secret");
    fs::permissions(locked, fs::perms::none);
    struct Case {
        fs::path path;
        const char* reason;
    };
    std::vector<Case> cases = {
        {m_dir / "folder.pdf", "not-a-file"}, {fifo, "not-a-file"},
        {"/dev/zero", "not-a-file"},          {m_dir / "missing.pdf", "missing"},
        {m_dir / "dangling.pdf", "missing"},  {fs::path(), "missing"},
    };
    if (::geteuid() != 0) cases.push_back({locked, "unreadable"});  // root reads every file
    DigestCoordinator coordinator(services());
    for (const auto& each : cases) {
        SCOPED_TRACE(each.path);
        m_events.clear();
        const auto run = coordinator.start(each.path);
        ASSERT_TRUE(m_window.runUntil([&] { return !m_events.empty(); }));
        m_window.runPending(std::chrono::milliseconds(20));
        ASSERT_EQ(names(), std::vector<std::string>{std::string(kFailed)});
        EXPECT_EQ(m_events[0].payload, (json{{"run", run}, {"reason", each.reason}}));
    }
}

TEST_F(DigestCoordinatorTest, DeliversOnlyTheNewestRunAndNothingOfACancelledOne) {
    DigestCoordinator coordinator(
        services(), {.progressInterval = std::chrono::milliseconds(0), .blockBytes = 64});
    const auto big = write("big.zip", std::string(1 << 20, 'b'));
    const auto first = coordinator.start(big);
    const auto second = coordinator.start(write("small.zip", "abc"));
    // The replaced run is told off at once, before anything of the new one.
    ASSERT_FALSE(m_events.empty());
    EXPECT_EQ(m_events.back().payload, (json{{"run", first}, {"reason", "superseded"}}));
    ASSERT_TRUE(m_window.runUntil([&] { return sawEvent(kFinished, second); }));
    const auto third = coordinator.start(big);
    coordinator.cancel(third + 1);  // not the current run: ignored
    coordinator.cancel(third);
    m_window.runPending();
    std::vector<json> outcomes;
    for (const auto& event : m_events) {
        if (event.name == kProgressed) continue;
        if (event.name == kStarted && event.payload["run"] == first) continue;
        outcomes.push_back(event.payload);
    }
    // The cancelled run says nothing, the superseded one nothing after its end.
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_EQ(outcomes[0], (json{{"run", first}, {"reason", "superseded"}}));
    EXPECT_EQ(outcomes[1]["run"], second);
    EXPECT_EQ(outcomes[2]["run"], second);
    EXPECT_EQ(outcomes[2]["digest"].get<std::string>().size(), 66u);
}

TEST_F(DigestCoordinatorTest, ThrottlesProgressAndEndsWithTheResult) {
    const auto path = write("progress.zip", std::string(std::size_t{256} * 1024, 'p'));
    for (const auto interval : {std::chrono::milliseconds(0), std::chrono::milliseconds(60'000)}) {
        SCOPED_TRACE(interval.count());
        m_events.clear();
        DigestCoordinator coordinator(services(), {.progressInterval = interval, .blockBytes = 64});
        const auto run = coordinator.start(path);
        ASSERT_TRUE(m_window.runUntil([&] { return sawEvent(kFinished, run); }));
        std::uint64_t last = 0;
        std::int64_t lastElapsed = 0;
        int progress = 0;
        for (const auto& event : m_events) {
            if (event.name != kProgressed) continue;
            ++progress;
            EXPECT_EQ(event.payload["total"], 256 * 1024);
            EXPECT_GT(event.payload["done"].get<std::uint64_t>(), last);
            last = event.payload["done"];
            EXPECT_GE(event.payload["elapsed"].get<std::int64_t>(), lastElapsed);
            lastElapsed = event.payload["elapsed"];
        }
        EXPECT_EQ(m_events.back().name, kFinished);
        if (interval.count() == 0) {
            EXPECT_GT(progress, 0);
        } else {
            EXPECT_EQ(progress, 0);
        }
    }
}

// Polls until done() holds or the time is up; returns done().
bool eventually(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Whether this process holds the file open (a worker closes it as its last step).
bool holdsOpen(const fs::path& path) {
    const auto target = fs::canonical(path);
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", error)) {
        if (fs::read_symlink(entry.path(), error) == target) return true;
    }
    return false;
}

// Reads of one file hang, as reads from a dead network share or mount do, until released; a
// test whose coordinator waits for such a read would hang too, so after a while the read is let
// go and the test learns that it had to be.
class StalledReads {
public:
    explicit StalledReads(const fs::path& path) {
        parvola_stall_reads_of(path.c_str());
        m_watchdog = std::thread([this] {
            std::unique_lock lock(m_mutex);
            if (!m_ended.wait_for(lock, std::chrono::seconds(10), [this] { return m_done; })) {
                m_hadToRelease = true;
            }
            parvola_release_stalled_reads();
        });
    }
    ~StalledReads() { release(); }
    StalledReads(const StalledReads&) = delete;
    StalledReads& operator=(const StalledReads&) = delete;

    // Whether the watchdog had to let the reads go on.
    bool hadToRelease() {
        const std::lock_guard lock(m_mutex);
        return m_hadToRelease;
    }
    // Lets the stalled reads go on; returns whether the watchdog had done so already.
    bool release() {
        {
            const std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_ended.notify_all();
        if (m_watchdog.joinable()) m_watchdog.join();
        return m_hadToRelease;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_done = false;
    bool m_hadToRelease = false;
    std::thread m_watchdog;
};

TEST_F(DigestCoordinatorTest, LeavesAWorkerBlockedInAReadBehindAndHoldsNothingOfTheHost) {
    const auto path = write("dead-mount.zip", std::string(std::size_t{64} * 1024, 'd'));
    // Stands for what the host's services hold (its view, its main loop, its task queue).
    auto hostState = std::make_shared<int>(0);
    std::atomic<int> posts = 0;
    auto reports = this->reports();
    reports.started = [this, hostState, started = reports.started](
                          std::uint64_t run, const FileStamp& stamp) { started(run, stamp); };
    auto coordinator = std::make_unique<DigestCoordinator>(
        DigestCoordinator::Services{
            .postToWindowThread =
                [this, hostState, &posts](std::function<void()> task) {
                    ++posts;
                    m_window.post(std::move(task));
                },
            .reports = std::move(reports),
        },
        DigestCoordinator::Options{.progressInterval = std::chrono::milliseconds(0),
                                   .blockBytes = 64});
    StalledReads stalled(path);
    const auto run = coordinator->start(path);
    ASSERT_TRUE(eventually([] { return parvola_stalled_reads() == 1; }));
    ASSERT_TRUE(m_window.runUntil([&] { return sawEvent(kStarted, run); }));

    coordinator.reset();
    EXPECT_EQ(hostState.use_count(), 1) << "the host's services were not released";
    const int postsAtDestruction = posts;
    EXPECT_FALSE(stalled.release()) << "the destructor waited for the read";

    // The read goes on, after which the worker ends by itself without calling the host.
    EXPECT_TRUE(eventually([&] { return !holdsOpen(path); }));
    m_window.runPending();
    EXPECT_EQ(posts, postsAtDestruction);
    EXPECT_EQ(names(), std::vector<std::string>{std::string(kStarted)});
}

// A dead share: tests/support/hanging_fs.c mounted on a folder of its own, whose files answer a
// stat at once and an open never. Unmounted and ended with the test.
using test_support::HangingShare;

TEST_F(DigestCoordinatorTest, StartsAnewAndEndsWhileAnOpenNeverReturns) {
    HangingShare share(m_dir, "open", {"dead.pdf", "dead too.pdf", "dead three.pdf"});
    if (!share.why().empty()) GTEST_SKIP() << share.why();
    const auto dead = share.file("dead.pdf");
    std::atomic<int> posts = 0;
    auto services = this->services();
    services.postToWindowThread = [this, &posts](std::function<void()> task) {
        ++posts;
        m_window.post(std::move(task));
    };
    auto coordinator = std::make_unique<DigestCoordinator>(services);
    const auto hung = coordinator->start(dead);
    ASSERT_TRUE(eventually([&] { return share.calls("open") == 1; }));
    EXPECT_TRUE(m_events.empty());

    // A new choice supersedes the hung run at once and is read while the open still hangs.
    const auto next = coordinator->start(write("next.pdf", "abc"));
    ASSERT_EQ(m_events.size(), 1u);
    EXPECT_EQ(m_events[0].payload, (json{{"run", hung}, {"reason", "superseded"}}));
    ASSERT_TRUE(m_window.runUntil([&] { return sawEvent(kFinished, next); }));

    // The same file again while its first open still hangs: refused as unreadable without a
    // second open, so that repeated choices of a dead file never pile up hung processes.
    const auto refused = coordinator->start(dead);
    ASSERT_TRUE(m_window.runUntil([&] { return sawEvent(kFailed, refused); }));
    EXPECT_EQ(m_events.back().payload, (json{{"run", refused}, {"reason", "unreadable"}}));
    EXPECT_EQ(share.calls("open"), 1);

    // Removing a file ends its run; the coordinator ends without waiting for the open.
    const auto again = coordinator->start(share.file("dead too.pdf"));
    ASSERT_TRUE(eventually([&] { return share.calls("open") == 2; }));
    coordinator->cancel(again);
    coordinator.reset();
    const int postsAtDestruction = posts;
    m_window.runPending();
    EXPECT_EQ(posts, postsAtDestruction) << "a worker that outlived the coordinator posted";
    for (const auto& event : m_events) EXPECT_NE(event.payload["run"], again);

    // A process whose open never returns still ends, with status 0. Forked right here, since a
    // child that ran the test anew would mount a share of its own; no other thread runs now.
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            {
                DigestCoordinator inChild(services);
                inChild.start(share.file("dead three.pdf"));
                if (!eventually([&] { return share.calls("open") == 3; })) std::_Exit(3);
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(DigestCoordinatorTest, ExitsWithStatusZeroWhileAWorkerIsBlockedInARead) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto path = write("dead-mount.zip", std::string(std::size_t{64} * 1024, 'd'));
    EXPECT_EXIT(
        {
            StalledReads stalled(path);
            {
                DigestCoordinator coordinator(services());
                coordinator.start(path);
                if (!eventually([] { return parvola_stalled_reads() == 1; })) std::_Exit(3);
            }
            if (stalled.hadToRelease()) std::_Exit(4);  // the destructor waited for the read
            // The worker keeps its open file; the folder of this process goes now. The read is
            // still stalled as the process exits, the way main returns after the window closed.
            fs::remove_all(m_dir);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// What may become of a file after its digest, and what a second look at it says.
TEST_F(DigestCoordinatorTest, LooksAgainAtTheLatestRunsFileAndTellsSameChangedOrGone) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> change;
        FileState state;
    };
    const auto setTimesBack = [](const fs::path& path) {
        struct stat before {};
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << "abd";
        const timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    };
    for (const auto& [what, change, state] : {
             Case{"left alone", [](const fs::path&) {}, FileState::Same},
             Case{"rewritten with its times put back", setTimesBack, FileState::Changed},
             Case{"grown", [](const fs::path& p) { std::ofstream(p, std::ios::app) << "d"; },
                  FileState::Changed},
             Case{"replaced by a copy of itself",
                  [](const fs::path& p) {
                      fs::copy_file(p, p.string() + ".copy");
                      fs::rename(p.string() + ".copy", p);
                  },
                  FileState::Changed},
             Case{"removed", [](const fs::path& p) { fs::remove(p); }, FileState::Gone},
         }) {
        SCOPED_TRACE(what);
        m_events.clear();  // each coordinator numbers its runs from 1 again
        DigestCoordinator coordinator(services());
        const auto path = write(std::string(what) + ".pdf", "abc");
        const auto run = coordinator.start(path);
        ASSERT_TRUE(m_window.runUntil([&] { return sawEvent(kFinished, run); }));
        change(path);
        std::optional<FileState> seen;
        coordinator.checkFile(run, [&](FileState answer) { seen = answer; });
        ASSERT_TRUE(m_window.runUntil([&] { return seen.has_value(); }));
        EXPECT_EQ(*seen, state);
        std::optional<FileState> older;
        coordinator.checkFile(run + 1, [&](FileState answer) { older = answer; });
        EXPECT_EQ(older, FileState::Changed) << "only the latest run's file is known";
    }
}

TEST_F(DigestCoordinatorTest, DeliversNothingOnceDestroyed) {
    const auto path = write("late.zip", std::string(std::size_t{64} * 1024, 'l'));
    {
        DigestCoordinator coordinator(
            services(), {.progressInterval = std::chrono::milliseconds(0), .blockBytes = 64});
        coordinator.start(path);
    }
    m_events.clear();
    m_window.runPending();
    EXPECT_TRUE(m_events.empty());
}

}  // namespace
}  // namespace parvola::digest
