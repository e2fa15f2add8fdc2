#include <gio/gio.h>

#include "shell/shell.hpp"

namespace parvola::shell {

// GIO reads the argument as a shell would hand it over: a path, relative to the current folder,
// or a file: URI; a location that is no local file names nothing the host can read.
std::optional<std::filesystem::path> commandLineFile(int argc, char** argv) {
    int first = 1;
    if (first < argc && std::string_view(argv[first]) == "--") ++first;
    if (first >= argc || argv[first][0] == '\0') return std::nullopt;
    GFile* file = g_file_new_for_commandline_arg(argv[first]);
    char* local = g_file_get_path(file);
    g_object_unref(file);
    if (local == nullptr) return std::nullopt;
    std::filesystem::path path(local);
    g_free(local);
    return path;
}

}  // namespace parvola::shell
