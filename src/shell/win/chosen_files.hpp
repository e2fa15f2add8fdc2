#pragma once

#include <windows.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "shell/rules/accept_filter.hpp"

namespace parvola::win {

// Shows the system's common item dialog for one file to open: file-system items only, filtered by
// the accept list's extensions, owned by owner so that it is modal on that window. Runs the
// dialog's own message loop until it closes, so it must not be called inside a web view event.
// Gives the chosen path, or nothing when the user cancelled or no dialog could be shown. COM must
// be initialised on the calling thread as a single-threaded apartment.
std::optional<std::filesystem::path> showFileDialog(HWND owner, const shell::AcceptFilter& filter);

// The same dialog for one file to save: proposes suggestedName as a text file in folder (when
// given and still there), and asks before an existing file is replaced.
std::optional<std::filesystem::path> showSaveDialog(
    HWND owner, const std::string& suggestedName,
    const std::optional<std::filesystem::path>& folder = std::nullopt);

// The window message on which the host shows its file dialog, outside the web view's event, so that
// the dialog's own message loop never runs inside the runtime's callback.
inline constexpr UINT kFileDialogMessage = WM_APP + 3;

using ChosenFile = std::function<void(std::optional<std::filesystem::path>)>;

// Asks owner's thread to show the dialog on kFileDialogMessage; chosen then gets its answer (or
// nothing at once when the message cannot be posted).
void requestFileDialog(HWND owner, shell::AcceptFilter filter, ChosenFile chosen);
// The same for the dialog that saves a file under a name the user picks, proposing suggestedName
// in folder.
void requestSaveDialog(HWND owner, std::string suggestedName,
                       std::optional<std::filesystem::path> folder, ChosenFile chosen);

// Shows the dialog that kFileDialogMessage carries in request and hands chosen its answer, unless
// gone() says by then that nobody is there to take it (the window closed while it was open).
void showRequestedFileDialog(HWND owner, LPARAM request, const std::function<bool()>& gone);

}  // namespace parvola::win
