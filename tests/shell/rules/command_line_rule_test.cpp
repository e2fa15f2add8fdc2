/*
 * Tests the pure argument rules. readArguments picks the action, the position of the file argument
 * and any message. isUriArgument tells a URI from a path or a drive. helpText and versionLine must
 * keep a fixed size and shape.
 */
#include "shell/rules/command_line_rule.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace parvola::shell {
namespace {

using Action = CommandLine::Action;

TEST(CommandLineRule, TellsOptionsFromFiles) {
    const std::string tryHelp = "\nTry 'parvola --help' for more information.\n";
    struct Case {
        std::vector<std::string> arguments;
        CommandLine line;
    };
    // An expected CommandLine is {action, index of the file taken, message}. The index counts
    // within arguments, which leave out the program name. --help anywhere wins over a file. After
    // the first "--" every argument is a file, even "--" and "-". An empty argument is skipped, so
    // in {"", "a.pdf"} the file is index 1.
    for (const auto& [arguments, line] : {
             Case{{}, {Action::Run, std::nullopt, ""}},
             Case{{"a.pdf"}, {Action::Run, 0, ""}},
             Case{{"--help"}, {Action::Help, std::nullopt, ""}},
             Case{{"-h"}, {Action::Help, std::nullopt, ""}},
             Case{{"a.pdf", "--help"}, {Action::Help, std::nullopt, ""}},
             Case{{"--version"}, {Action::Version, std::nullopt, ""}},
             Case{{"--foo"},
                  {Action::Misuse, std::nullopt, "parvola: unknown option '--foo'" + tryHelp}},
             Case{{"--help=x"},
                  {Action::Misuse, std::nullopt, "parvola: unknown option '--help=x'" + tryHelp}},
             Case{{"-x", "a.pdf"},
                  {Action::Misuse, std::nullopt, "parvola: unknown option '-x'" + tryHelp}},
             Case{{"-"},
                  {Action::Misuse, std::nullopt,
                   "parvola: standard input ('-') is not read; name a file" + tryHelp}},
             // No file the program takes is shaped like an option: each has an extension.
             Case{{"--help.pdf"}, {Action::Run, 0, ""}},
             Case{{"-a.pdf"}, {Action::Run, 0, ""}},
             Case{{"--", "--help"}, {Action::Run, 1, ""}},
             Case{{"--", "-"}, {Action::Run, 1, ""}},
             Case{{"--", "--", "a.pdf"},
                  {Action::Run, 1, "parvola: one file at a time; not taken: 'a.pdf'\n"}},
             Case{{"a.pdf", "b.pdf", "c.pdf"},
                  {Action::Run, 0, "parvola: one file at a time; not taken: 'b.pdf', 'c.pdf'\n"}},
             Case{{"", "a.pdf"}, {Action::Run, 1, ""}},
         }) {
        // PrintToString puts the whole argument list into a failure's trace.
        SCOPED_TRACE(::testing::PrintToString(arguments));
        EXPECT_EQ(readArguments(arguments), line);
    }
}

TEST(CommandLineRule, KnowsAUriFromAPathOrADrive) {
    // In these cases a URI is a scheme starting with a letter, in any case and possibly holding
    // '+', then ':'. A drive such as C: or c:, a colon after a slash, a leading colon and a scheme
    // starting with a digit are read as paths.
    for (const char* uri : {"file:///d/a.pdf", "file://elsewhere/a.pdf", "https://e.example/a",
                            "FILE:///d/a.pdf", "svn+ssh://h/a"}) {
        EXPECT_TRUE(isUriArgument(uri)) << uri;
    }
    for (const char* path :
         {"a.pdf", "/d/file:a.pdf", "C:\\d\\a.pdf", "c:a.pdf", "./x:y.pdf", ":a.pdf", "1a://b"}) {
        EXPECT_FALSE(isUriArgument(path)) << path;
    }
}

TEST(CommandLineRule, HelpFitsOneScreenAndVersionOneLine) {
    const std::string help = helpText();
    // Help must fit a 24-line, 80-column screen.
    EXPECT_LE(std::ranges::count(help, '\n'), 24);
    // Measures each line that ends in a newline; text after the last newline is not measured.
    for (std::size_t start = 0, end; (end = help.find('\n', start)) != std::string::npos;
         start = end + 1) {
        EXPECT_LE(end - start, 80u) << help.substr(start, end - start);
    }
    EXPECT_TRUE(help.starts_with("Usage: parvola"));
    const std::string version = versionLine();
    EXPECT_TRUE(version.starts_with("parvola ")) << version;
    // Exactly one newline, and it ends the line.
    EXPECT_EQ(std::ranges::count(version, '\n'), 1);
    EXPECT_TRUE(version.ends_with("\n"));
}

}  // namespace
}  // namespace parvola::shell
