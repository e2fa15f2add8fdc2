/*
 * Checks how readCommandLine turns argv into a StartRequest: which file it takes, how a relative
 * path is anchored, which URIs count as local, and what it prints about arguments it leaves out.
 * The first test runs a table of argument lists against the expected file and message. The second
 * builds real folders and a directory symlink. It shows that a relative path is joined to the
 * working directory without being normalized, so the system, not the text, decides where ".."
 * leads.
 */
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../support/temp_folder.hpp"
#include "shell/shell.hpp"

namespace parvola::shell {
namespace {

namespace fs = std::filesystem;

// Builds a C-style argv whose pointers point into the by-value arguments vector. That vector lives
// until readCommandLine returns, so the pointers stay valid for the call. Argc includes argv[0],
// the program name "parvola".
StartRequest requestOf(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    return readCommandLine(static_cast<int>(argv.size()), argv.data());
}

// What a shell, a desktop file's %f or a file manager hands the program as its one file.
TEST(CommandLineFile, TakesAPathOrThisMachinesFileUriAndNothingElse) {
    // Expected relative paths are built by joining this directory with the argument, so the
    // working directory must not change while the table runs.
    const fs::path here = fs::current_path();
    // Prefix of the message for an argument that is not a local file; each case appends the quoted
    // argument and a newline.
    const std::string elsewhere = "parvola: not a file on this machine, not taken: ";
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::optional<fs::path> file;
        std::string message;
    };
    // Every case, even a refused one, expects Action::Run. An argument that can't be taken leaves
    // file empty and explains itself in message, and the program still starts.
    for (const auto& [what, arguments, file, message] : {
             Case{"no argument", {"parvola"}, std::nullopt, ""},
             Case{"an absolute path",
                  {"parvola", "/d/合約 第一版.pdf"},
                  fs::path("/d/合約 第一版.pdf"),
                  ""},
             Case{"a relative path", {"parvola", "sub/a.pdf"}, here / "sub/a.pdf", ""},
             // Joined as it is: the system, not the text, says where ".." leads.
             Case{"a relative path through ..", {"parvola", "s/../a.pdf"}, here / "s/../a.pdf", ""},
             Case{"an absolute path through ..", {"parvola", "/d/s/../a.pdf"}, "/d/s/../a.pdf", ""},
             Case{"a name that is not UTF-8, byte for byte",
                  {"parvola", "\xff\xfe.pdf"},
                  here / "\xff\xfe.pdf",
                  ""},
             Case{"a file URI, decoded",
                  {"parvola", "file:///d/a%20b.pdf"},
                  fs::path("/d/a b.pdf"),
                  ""},
             Case{"a file URI of localhost",
                  {"parvola", "file://localhost/d/a.pdf"},
                  fs::path("/d/a.pdf"),
                  ""},
             Case{"a file URI of another host",
                  {"parvola", "file://elsewhere/d/ok.pdf"},
                  std::nullopt,
                  elsewhere + "'file://elsewhere/d/ok.pdf'\n"},
             Case{"a location that is no local file",
                  {"parvola", "https://e.example/a.pdf"},
                  std::nullopt,
                  elsewhere + "'https://e.example/a.pdf'\n"},
             Case{"a path after --", {"parvola", "--", "-a.pdf"}, here / "-a.pdf", ""},
             Case{"the first of two, the other named",
                  {"parvola", "/d/a.pdf", "/d/b.pdf"},
                  fs::path("/d/a.pdf"),
                  "parvola: one file at a time; not taken: '/d/b.pdf'\n"},
             Case{"an empty argument", {"parvola", ""}, std::nullopt, ""},
         }) {
        SCOPED_TRACE(what);
        const auto request = requestOf(arguments);
        EXPECT_EQ(request.action, CommandLine::Action::Run);
        EXPECT_EQ(request.file, file);
        EXPECT_EQ(request.message, message);
    }
}

// sha256sum reads "sym/../x.pdf" through the link; so must the program, or it shows the digest
// of another file than the one the shell named.
TEST(CommandLineFile, ARelativePathLeadsWhereTheSystemResolvesIt) {
    // Two x.pdf files with different contents show which one the path actually reached.
    const test_support::TempFolder folder("parvola-command-line");
    fs::create_directories(folder.path() / "other/inner");
    fs::create_directories(folder.path() / "cl");
    std::ofstream(folder.path() / "other/x.pdf") << "through the link";
    std::ofstream(folder.path() / "cl/x.pdf") << "by the text";
    // cl/sym points at other/inner. Followed through the link, sym/.. is "other", so sym/../x.pdf
    // is other/x.pdf. Read as text, the same path would be cl/x.pdf.
    fs::create_directory_symlink(folder.path() / "other/inner", folder.path() / "cl/sym");

    const fs::path before = fs::current_path();
    // The working directory is changed only around the read and restored before any assertion, so
    // an assertion that ends the test early can't leave later tests inside the temp folder.
    fs::current_path(folder.path() / "cl");
    const auto request = requestOf({"parvola", "sym/../x.pdf"});
    fs::current_path(before);

    ASSERT_TRUE(request.file);
    std::ifstream in(*request.file);
    // Reads the whole file; "through the link" proves the path was opened via the symlink.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "through the link");
}

}  // namespace
}  // namespace parvola::shell
