#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "shell/rules/command_line_rule.hpp"
#include "shell/shell.hpp"
#include "shell/win/webview2/wide_text.hpp"

namespace parvola::shell {
namespace {

// A windowed program has no console of its own: help, version and misuse are written to the one
// it was started from, unless its output already goes somewhere (a pipe or a file).
void attachParentConsole() {
    if (GetStdHandle(STD_OUTPUT_HANDLE) != nullptr && GetStdHandle(STD_ERROR_HANDLE) != nullptr) {
        return;
    }
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
    if (GetStdHandle(STD_OUTPUT_HANDLE) == nullptr) std::freopen("CONOUT$", "w", stdout);
    if (GetStdHandle(STD_ERROR_HANDLE) == nullptr) std::freopen("CONOUT$", "w", stderr);
}

}  // namespace

// Windows hands the command line over as UTF-16 text; argv would carry it in the ANSI code page,
// which cannot hold every file name. The options are read from UTF-8 copies, the file from the
// UTF-16 argument itself. A relative path is made absolute as every Win32 file call makes it,
// ".." taken off as text: that is the system's own reading of such a path.
StartRequest readCommandLine(int, char**) {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return {};
    std::vector<std::wstring> originals(wide + std::min(count, 1), wide + count);
    LocalFree(wide);
    std::vector<std::string> arguments;
    for (const auto& each : originals) arguments.push_back(win::narrow(each));

    CommandLine line = readArguments(arguments);
    StartRequest request{line.action, std::nullopt, std::move(line.message)};
    if (line.action != CommandLine::Action::Run) {
        attachParentConsole();
        return request;
    }
    if (!line.file) return request;
    // Explorer hands over paths; a URI names nothing the dialog or a drop would give.
    if (isUriArgument(arguments[*line.file])) {
        request.message = notLocalNote(arguments[*line.file]) + request.message;
        return request;
    }
    std::error_code error;
    auto absolute = std::filesystem::absolute(std::filesystem::path(originals[*line.file]), error);
    if (!error) request.file = std::move(absolute);
    return request;
}

}  // namespace parvola::shell
