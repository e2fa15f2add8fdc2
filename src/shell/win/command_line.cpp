#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "shell/shell.hpp"

namespace parvola::shell {

// Windows hands the command line over as UTF-16 text; argv would carry it in the ANSI code page,
// which cannot hold every file name.
std::optional<std::filesystem::path> commandLineFile(int, char**) {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (arguments == nullptr) return std::nullopt;
    int first = 1;
    if (first < count && std::wstring_view(arguments[first]) == L"--") ++first;
    std::optional<std::filesystem::path> path;
    if (first < count && arguments[first][0] != L'\0') {
        std::error_code error;
        auto absolute = std::filesystem::absolute(std::filesystem::path(arguments[first]), error);
        if (!error) path = std::move(absolute);
    }
    LocalFree(arguments);
    return path;
}

}  // namespace parvola::shell
