#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/shell.hpp"

namespace parvola::shell {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> fileOf(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    return commandLineFile(static_cast<int>(argv.size()), argv.data());
}

// What a shell, a desktop file's %f or a file manager hands the program as its one file.
TEST(CommandLineFile, TakesAPathOrAFileUriAndNothingElse) {
    const fs::path here = fs::current_path();
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::optional<fs::path> file;
    };
    for (const auto& [what, arguments, file] : {
             Case{"no argument", {"parvola"}, std::nullopt},
             Case{"an absolute path",
                  {"parvola", "/d/合約 第一版.pdf"},
                  fs::path("/d/合約 第一版.pdf")},
             Case{"a relative path", {"parvola", "sub/a.pdf"}, here / "sub/a.pdf"},
             Case{
                 "a file URI, decoded", {"parvola", "file:///d/a%20b.pdf"}, fs::path("/d/a b.pdf")},
             Case{"a path after --", {"parvola", "--", "-a.pdf"}, here / "-a.pdf"},
             Case{"the first of two", {"parvola", "/d/a.pdf", "/d/b.pdf"}, fs::path("/d/a.pdf")},
             Case{"an empty argument", {"parvola", ""}, std::nullopt},
             Case{"a location that is no local file",
                  {"parvola", "https://e.example/a.pdf"},
                  std::nullopt},
         }) {
        SCOPED_TRACE(what);
        EXPECT_EQ(fileOf(arguments), file);
    }
}

}  // namespace
}  // namespace parvola::shell
