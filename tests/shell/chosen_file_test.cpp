/*
 * Tests checkChosenFile, parseAccept and fileChooserPath. The fixture makes a fresh directory with
 * mkdtemp before each test and removes it with everything in it afterwards. The tests fill it with
 * files, links, a pipe, a socket and folders, then check which paths checkChosenFile accepts.
 */
#include "shell/gtk/chosen_file.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

namespace parvola::gtk {
namespace {

namespace fs = std::filesystem;

class ChosenFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "parvola-chosen-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in the buffer itself, so pattern then names the directory it
        // created.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string file(const std::string& name, const std::string& content = "bytes") const {
        const auto path = m_dir / name;
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }

    fs::path m_dir;
};

TEST_F(ChosenFile, AcceptsPlainFilesAndLinksToThem) {
    // The %20 stays literal in the file name; the reported size is 5, the length of "12345".
    const auto seen = checkChosenFile(file("a%20b.pdf", "12345"));
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->size, 5u);
    struct stat info {};
    ASSERT_EQ(::stat((m_dir / "a%20b.pdf").c_str(), &info), 0);
    EXPECT_EQ(seen->modifiedSeconds, info.st_mtim.tv_sec);
    // An empty file is still accepted: zero size is no reason to refuse.
    EXPECT_TRUE(checkChosenFile(file("empty.pdf", "")));
    const auto target = file("中文 #?.pdf");
    fs::create_symlink(target, m_dir / "link.pdf");
    EXPECT_TRUE(checkChosenFile((m_dir / "link.pdf").string()));
    // A long path that the system still resolves is as good as a short one.
    fs::path deep = m_dir;
    // Fourteen components of 200 characters each, each under the usual 255-byte name limit, give a
    // path of over 2800 characters.
    for (int i = 0; i < 14; ++i) deep /= std::string(200, static_cast<char>('a' + i));
    fs::create_directories(deep);
    const auto longPath = (deep / "x.pdf").string();
    std::ofstream(longPath) << "x";
    ASSERT_GT(longPath.size(), 2800u);
    EXPECT_TRUE(checkChosenFile(longPath));
}

TEST_F(ChosenFile, RefusesWhatCannotBeReadAsAPlainFile) {
    const auto fifo = (m_dir / "pipe.pdf").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(m_dir / "folder.pdf");
    fs::create_symlink(m_dir / "gone.pdf", m_dir / "dangling.pdf");
    const auto socketPath = (m_dir / "s.pdf").string();
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The copy leaves the last byte of the zeroed sun_path as the terminating NUL.
    socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // A lone byte 0xE9 is not valid UTF-8, so this name is refused even though the file exists.
    const std::string notUtf8 = file(std::string("caf\xe9.pdf"));

    for (const std::string& path : {
             (m_dir / "missing.pdf").string(),
             (m_dir / "dangling.pdf").string(),
             (m_dir / "folder.pdf").string(),
             fifo,
             socketPath,
             std::string("/dev/zero"),
             notUtf8,
             (m_dir / std::string(300, 'n')).string(),
             std::string(),
         }) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(checkChosenFile(path));
    }
    ::close(sock);
}

TEST_F(ChosenFile, RefusesAFileItsUserMayNotRead) {
    // Root ignores permission bits, so the refusal can only be checked for another user.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    const auto path = file("locked.pdf");
    fs::permissions(path, fs::perms::none);
    EXPECT_FALSE(checkChosenFile(path));
}

TEST(ParseAccept, TakesExtensionsAndMimeTypesInOrder) {
    // Traced: items are trimmed, extensions become "*.ext", "Image/PNG" is lowercased, and the
    // empty item, the lone "." and "audio" (no dot, no slash) give nothing; order is kept.
    const auto filter = parseAccept(" .ofd,.docx , .jpg,.pdf,Image/PNG,,., audio ");
    EXPECT_EQ(filter.patterns, (std::vector<std::string>{"*.ofd", "*.docx", "*.jpg", "*.pdf"}));
    EXPECT_EQ(filter.mimeTypes, (std::vector<std::string>{"image/png"}));
    EXPECT_TRUE(parseAccept("").patterns.empty());
}

TEST(FileChooserPath, EscapesEveryPercentSignAndNothingElse) {
    for (const auto& [path, expected] : {
             // Each % becomes %25, so "%20" turns into "%2520"; the later cases show that spaces,
             // #, ?, ; and backslashes stay as they are.
             std::pair<std::string, std::string>{"/tmp/a%20b.pdf", "/tmp/a%2520b.pdf"},
             {"/x%41y/%%.zip", "/x%2541y/%25%25.zip"},
             {"/tmp/中文 #?;\\.pdf", "/tmp/中文 #?;\\.pdf"},
             {"", ""},
         }) {
        EXPECT_EQ(fileChooserPath(path), expected);
    }
}

}  // namespace
}  // namespace parvola::gtk
