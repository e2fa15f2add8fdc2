/*
 * Turns the program's arguments into a CommandLine and answers help, version and misuse before any
 * window opens. readArguments walks the arguments once and returns at the first help, version or
 * misuse. Otherwise it keeps the index of the first file and names the rest in a note.
 * answerWithoutWindow prints what that result asks for, and the other functions supply the printed
 * texts and a test for URI-shaped arguments.
 */
#include "shell/rules/command_line_rule.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "shell/shell.hpp"

namespace parvola::shell {
namespace {

// Letters, digits and dashes: the characters a long option's word may hold after its first.
bool isWordCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-';
}

// "-x" with one letter or digit, or "--" and a word of letters, digits and dashes, with "=value"
// after the word allowed.
bool hasOptionShape(std::string_view argument) {
    // A single dash and one letter or digit; "-ab" or "-." fall through and, lacking "--", are
    // files.
    if (argument.size() == 2 && argument[0] == '-') {
        return std::isalnum(static_cast<unsigned char>(argument[1])) != 0;
    }
    if (!argument.starts_with("--") || argument.size() == 2) return false;
    std::string_view word = argument.substr(2);
    // Only the part before "=" is judged, so "--size=10" is checked as "size"; "--=x" leaves an
    // empty word and is a file.
    word = word.substr(0, word.find('='));
    // The word must start with a letter or digit and may hold no dot, so "---x" and "--help.pdf"
    // are files.
    return !word.empty() && std::isalnum(static_cast<unsigned char>(word[0])) != 0 &&
           std::ranges::all_of(word, isWordCharacter);
}

// Every misuse message starts with the program's name and ends with the pointer to --help.
CommandLine misuse(std::string what) {
    return {CommandLine::Action::Misuse, std::nullopt,
            "parvola: " + what + "\nTry 'parvola --help' for more information.\n"};
}

}  // namespace

CommandLine readArguments(std::span<const std::string> arguments) {
    CommandLine line;
    std::string others;
    bool options = true;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Checked first, so that after "--" every argument, "--help" included, is taken as a file.
        if (options && argument == "--") {
            options = false;
            continue;
        }
        // These return at once: an unknown option before "--help" is misuse, and arguments after
        // "--help" are never read.
        if (options && (argument == "--help" || argument == "-h")) {
            return {CommandLine::Action::Help, std::nullopt, ""};
        }
        if (options && argument == "--version") {
            return {CommandLine::Action::Version, std::nullopt, ""};
        }
        if (options && argument == "-") {
            return misuse("standard input ('-') is not read; name a file");
        }
        if (options && hasOptionShape(argument)) {
            return misuse("unknown option '" + argument + "'");
        }
        // An empty argument is dropped: it is neither the file nor part of the note.
        if (argument.empty()) continue;
        if (!line.file) {
            // The index into arguments, not the text; the caller looks the argument up.
            line.file = i;
        } else {
            // For "a.pdf b.pdf c.pdf" the file is index 0 and the note reads "not taken: 'b.pdf',
            // 'c.pdf'".
            others += (others.empty() ? "" : ", ") + ("'" + argument + "'");
        }
    }
    if (!others.empty()) {
        line.message = "parvola: one file at a time; not taken: " + others + "\n";
    }
    return line;
}

bool isUriArgument(std::string_view argument) {
    const auto colon = argument.find(':');
    // A colon at index 0 or 1 starts no scheme, so "C:\a.pdf" and ":x" are paths.
    if (colon == std::string_view::npos || colon < 2) return false;
    const std::string_view scheme = argument.substr(0, colon);
    return std::isalpha(static_cast<unsigned char>(scheme[0])) != 0 &&
           std::ranges::all_of(scheme, [](char c) {
               return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' ||
                      c == '.';
           });
}

std::string helpText() {
    return "Usage: parvola [OPTION] [--] [FILE]\n"
           "Show the SHA-256 fingerprint of FILE, or of a file picked in the window,\n"
           "as 0x and 64 lowercase hexadecimal digits.\n"
           "\n"
           "FILE is a path or a file: URI of this machine; it is read once the\n"
           "agreement in the window is ticked. One file at a time: others are named\n"
           "on standard error and not taken.\n"
           "\n"
           "  -h, --help     show this help and exit\n"
           "      --version  show the version and exit\n"
           "  --             end the options: a FILE after it may start with -\n"
           "\n"
           "Exit status: 0 once the window is closed, or after --help or --version;\n"
           "2 for an unknown option; 101 when start-up fails.\n";
}

std::string versionLine() { return std::string("parvola ") + PARVOLA_VERSION + "\n"; }

std::string notLocalNote(std::string_view argument) {
    return "parvola: not a file on this machine, not taken: '" + std::string(argument) + "'\n";
}

// Run prints nothing and gives 0; Misuse returns before the flush, as it wrote only to standard
// error.
int answerWithoutWindow(const StartRequest& request) {
    switch (request.action) {
        case CommandLine::Action::Help:
            std::fputs(helpText().c_str(), stdout);
            break;
        case CommandLine::Action::Version:
            std::fputs(versionLine().c_str(), stdout);
            break;
        case CommandLine::Action::Misuse:
            std::fputs(request.message.c_str(), stderr);
            return kMisuseStatus;
        case CommandLine::Action::Run:
            break;
    }
    std::fflush(stdout);
    return 0;
}

}  // namespace parvola::shell
