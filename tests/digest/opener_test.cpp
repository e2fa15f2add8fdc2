/*
 * Tests the opener's calls (open, stat, fstat and writeWhole) against local files and against a
 * HangingShare whose chosen call never answers. Each call takes a stop token and, where given, a
 * patience, and reports failure as an errno value in the std::expected error. The first tests
 * check the plain results and errors; writeWhole must compare the file named with it against a
 * stamp taken by expectedOf before it replaces the record. The hanging-share tests check that a
 * stuck call ends in ETIMEDOUT, EBUSY or ECANCELED and that the share sees one call per file.
 */
#include "digest/opener.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "hanging_share.hpp"
#include "temp_folder.hpp"

namespace parvola::digest::opener {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as bytes; a file that cannot be opened gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Builds the stamp writeWhole checks against: device, inode, size, and modification and change
// times in nanoseconds.
Expected expectedOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    const auto ns = [](const struct timespec& t) {
        // The cast comes before the multiply so that a 32-bit time_t does not overflow; for
        // example, 2 s and 5 ns give 2000000005.
        return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    };
    return Expected{static_cast<std::uint64_t>(info.st_dev),
                    static_cast<std::uint64_t>(info.st_ino),
                    static_cast<std::uint64_t>(info.st_size), ns(info.st_mtim), ns(info.st_ctim)};
}

// The names in folder that are no record: a temporary file left behind.
std::vector<std::string> leftovers(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        // Temporary records carry this prefix, so any name found here is one that a failed write
        // left behind.
        if (entry.path().filename().string().starts_with(".parvola-record-")) {
            found.push_back(entry.path().filename().string());
        }
    }
    return found;
}

// The call's error, or 0 when it succeeded.
template <typename T>
int errorOf(const std::expected<T, int>& result) {
    return result ? 0 : result.error();
}

// Each test gets its own temporary folder; m_stop is only requested in the hanging stat test.
class OpenerTest : public ::testing::Test {
protected:
    test_support::TempFolder m_folder{"parvola-opener"};
    std::stop_source m_stop;
};

TEST_F(OpenerTest, OpensAndStatsInItsChildrenAndHandsTheDescriptorBack) {
    const auto path = m_folder.write("a.pdf", "abc");
    auto opened = open(path.native(), O_RDONLY | O_CLOEXEC, m_stop.get_token());
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_TRUE(S_ISREG(opened->info.st_mode));
    EXPECT_EQ(opened->info.st_size, 3);
    // The O_CLOEXEC asked for must survive the hand-back, or the descriptor would be inherited by
    // later children.
    EXPECT_NE(::fcntl(opened->fd, F_GETFD) & FD_CLOEXEC, 0) << "the descriptor leaks into children";
    char bytes[8] = {};
    EXPECT_EQ(::read(opened->fd, bytes, sizeof bytes), 3);
    EXPECT_EQ(std::string(bytes), "abc");
    auto again = fstat(opened->fd, m_stop.get_token());
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->st_ino, opened->info.st_ino);
    ::close(opened->fd);

    auto named = stat(path.native(), m_stop.get_token());
    ASSERT_TRUE(named) << named.error();
    EXPECT_EQ(named->st_ino, opened->info.st_ino);

    struct Case {
        std::string path;
        int error;
    };
    // Open and stat must give the same errno for each bad path; 5000 characters exceed the path
    // limit, and an embedded NUL gives EINVAL.
    for (const auto& [where, error] :
         {Case{(m_folder.path() / "missing").string(), ENOENT},
          Case{path.string() + "/below", ENOTDIR}, Case{std::string(5000, 'x'), ENAMETOOLONG},
          Case{std::string("a\0b", 3), EINVAL}}) {
        SCOPED_TRACE(where.substr(0, 80));
        EXPECT_EQ(errorOf(open(where, O_RDONLY, m_stop.get_token())), error);
        EXPECT_EQ(errorOf(stat(where, m_stop.get_token())), error);
    }
}

TEST_F(OpenerTest, WritesARecordWholeOnlyWhileItsFileIsUnchanged) {
    const auto file = m_folder.write("a.pdf", "abc");
    const auto record = m_folder.write("a.pdf.sha256.txt", "an older record\n");
    // The stamp is taken before the record is written, so any later change to the file makes
    // writeWhole refuse.
    const auto stamp = expectedOf(file);
    const std::string text = "# record\nba78  a.pdf\n";
    ASSERT_TRUE(writeWhole(record.native(), text, file.native(), &stamp, m_stop.get_token()));
    EXPECT_EQ(contents(record), text);

    // Changed after its digest, or replaced by another file: nothing written.
    std::ofstream(file, std::ios::app) << "d";
    // Appending one byte changes the size and times, and removing the file leaves nothing to
    // match, so both give ESTALE and the record keeps the earlier text.
    EXPECT_EQ(
        errorOf(writeWhole(record.native(), "new\n", file.native(), &stamp, m_stop.get_token())),
        ESTALE);
    fs::remove(file);
    EXPECT_EQ(
        errorOf(writeWhole(record.native(), "new\n", file.native(), &stamp, m_stop.get_token())),
        ESTALE);
    EXPECT_EQ(contents(record), text);

    // Nowhere to write: the error, and nothing left behind.
    EXPECT_EQ(errorOf(writeWhole((m_folder.path() / "no" / "r.txt").native(), text, {}, nullptr,
                                 m_stop.get_token())),
              ENOENT);
    // A folder as the target gives EISDIR; after these failures no temporary record may remain.
    EXPECT_EQ(errorOf(writeWhole(m_folder.path().native(), text, {}, nullptr, m_stop.get_token())),
              EISDIR);
    EXPECT_EQ(leftovers(m_folder.path()), std::vector<std::string>{});
}

// tests/support/hanging_fs.c mounted on a folder of its own, with one call that never answers.
using test_support::HangingShare;

TEST_F(OpenerTest, GivesUpOnAStatThatNeverAnswersAndKeepsOneCallPerFile) {
    HangingShare share(m_folder.path(), "stat", {"a.pdf"});
    // why() is non-empty when the share could not be mounted, and then the test is skipped.
    if (!share.why().empty()) GTEST_SKIP() << share.why();
    const auto path = share.file("a.pdf").native();
    auto opened = open(path, O_RDONLY | O_CLOEXEC, m_stop.get_token());
    ASSERT_TRUE(opened) << opened.error();
    // From here on the share's stat hangs: given up after the patience, or at once on stop.
    share.hangStats();
    // The kernel answers a stat from the attributes the open brought for the rest of its clock
    // tick, without asking the share.
    std::this_thread::sleep_for(20ms);
    // With a 300 ms patience the hung stat gives ETIMEDOUT, and the share saw that one call only.
    EXPECT_EQ(errorOf(stat(path, m_stop.get_token(), 300ms)), ETIMEDOUT);
    EXPECT_EQ(share.calls("stat"), 1);
    // The hung child still holds the file's one call: another is refused, not started.
    EXPECT_EQ(errorOf(stat(path, m_stop.get_token(), 2000ms)), EBUSY);
    EXPECT_EQ(share.calls("stat"), 1);
    // Requests stop after 200 ms, so the fstat below must end in ECANCELED; the jthread joins when
    // it leaves scope.
    std::jthread stopper([this] {
        std::this_thread::sleep_for(200ms);
        m_stop.request_stop();
    });
    EXPECT_EQ(errorOf(fstat(opened->fd, m_stop.get_token())), ECANCELED);
    ::close(opened->fd);
}

TEST_F(OpenerTest, GivesUpOnARecordWhoseCreateOrWriteNeverAnswersAndReportsAFullDisk) {
    const auto file = m_folder.write("a.pdf", "abc");
    const auto stamp = expectedOf(file);
    struct Case {
        const char* hang;
        int error;
    };
    // A hung create or write times out after 500 ms; "full" makes the share report ENOSPC.
    for (const auto& [hang, error] :
         {Case{"create", ETIMEDOUT}, Case{"write", ETIMEDOUT}, Case{"full", ENOSPC}}) {
        SCOPED_TRACE(hang);
        // A fresh folder for each case, so that each share is mounted on its own.
        test_support::TempFolder folder{"parvola-opener-share"};
        HangingShare share(folder.path(), hang, {"a.pdf"});
        if (!share.why().empty()) GTEST_SKIP() << share.why();
        EXPECT_EQ(errorOf(writeWhole(share.file("a.pdf.sha256.txt").native(), "# record\n",
                                     file.native(), &stamp, m_stop.get_token(), 500ms)),
                  error);
        // Each case must reach the share's create exactly once.
        EXPECT_EQ(share.calls("create"), 1);
    }
}

}  // namespace
}  // namespace parvola::digest::opener
