#pragma once

#include <windows.h>

#include <filesystem>
#include <optional>

#include "shell/accept_filter.hpp"

namespace parvola::win {

// Shows the system's common item dialog for one file to open: file-system items only, filtered by
// the accept list's extensions, owned by owner so that it is modal on that window. Runs the
// dialog's own message loop until it closes, so it must not be called inside a web view event.
// Gives the chosen path, or nothing when the user cancelled or no dialog could be shown. COM must
// be initialised on the calling thread as a single-threaded apartment.
std::optional<std::filesystem::path> showFileDialog(HWND owner, const shell::AcceptFilter& filter);

}  // namespace parvola::win
