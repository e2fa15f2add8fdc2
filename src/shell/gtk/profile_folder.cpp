/*
 * Builds the profile path under GLib's user data directory and makes sure it exists as a
 * directory, returning an Error for each failure.
 */
#include "shell/gtk/profile_folder.hpp"

#include <glib.h>

#include <cerrno>
#include <cstring>

namespace parvola::gtk {

std::expected<std::string, Error> ensureProfileFolder(std::string_view identifier) {
    const std::string path = std::string(g_get_user_data_dir()) + "/" + std::string(identifier);
    // Mode 0700 applies only to folders created here; an existing folder keeps its mode.
    if (g_mkdir_with_parents(path.c_str(), 0700) != 0) {
        return std::unexpected(
            Error{"cannot create the profile folder " + path + ": " + std::strerror(errno)});
    }
    // g_mkdir_with_parents succeeds on an existing non-directory path only on some systems.
    if (!g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
        return std::unexpected(Error{"the profile folder " + path + " is not a directory"});
    }
    return path;
}

}  // namespace parvola::gtk
