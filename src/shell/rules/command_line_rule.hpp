#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace parvola::shell {

// What the program's arguments ask for. Help and Version are answered on standard output with
// status 0 and Misuse on standard error with status kMisuseStatus, all before any window; Run
// opens the window, with the argument at index file (of those given) as its file, if any.
struct CommandLine {
    enum class Action { Run, Help, Version, Misuse };
    Action action = Action::Run;
    std::optional<std::size_t> file;
    // Misuse: what was wrong. Run: a note for standard error (the further files not taken), or "".
    std::string message;

    bool operator==(const CommandLine&) const = default;
};

inline constexpr int kMisuseStatus = 2;

// Reads the arguments after the program's name, each as UTF-8 or the system's bytes. An argument
// shaped like an option ("-h", "--word", "--word=value") is one, and one not known is misuse; "-"
// (standard input, which is not read) is misuse too. "--" ends the options. Anything else is a
// file: "--help.pdf" or "-a.pdf" names one, as every type the page takes has an extension, so
// no file the program takes has an option's shape. The first file is taken; the others are
// named in the note.
CommandLine readArguments(std::span<const std::string> arguments);

// Whether an argument names a location by a URI ("file://host/a.pdf"): a scheme of two or more
// characters and ":", so that a Windows drive ("C:") is not one.
bool isUriArgument(std::string_view argument);

// One screen of help, and one line of version, each ending in a line break.
std::string helpText();
std::string versionLine();

// The note for standard error when a URI names nothing on this machine.
std::string notLocalNote(std::string_view argument);

}  // namespace parvola::shell
