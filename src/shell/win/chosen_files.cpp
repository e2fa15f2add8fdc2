#include "shell/win/chosen_files.hpp"

#include <shobjidl.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "shell/win/webview2/com.hpp"
#include "shell/win/webview2/wide_text.hpp"

namespace parvola::win {
namespace {

constexpr wchar_t kDialogTitle[] = L"請選擇文件";
constexpr wchar_t kSaveDialogTitle[] = L"保存記錄";

// A dialog to open a file, or with a suggested name one to save a file.
struct FileDialogRequest {
    shell::AcceptFilter filter;
    ChosenFile chosen;
    std::optional<std::string> saveAs;
    std::optional<std::filesystem::path> folder;
};

// Shows the dialog modal on owner and gives the file-system path of the item it ended with;
// nothing when the user cancelled or the dialog failed (which what names on stderr).
std::optional<std::filesystem::path> showForPath(IFileDialog* dialog, HWND owner,
                                                 const char* what) {
    const HRESULT hr = dialog->Show(owner);
    if (hr == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::nullopt;
    if (FAILED(hr)) {
        std::fprintf(stderr, "the %s failed (HRESULT %s)\n", what, hresultText(hr).c_str());
        return std::nullopt;
    }
    ComPtr<IShellItem> item;
    if (FAILED(dialog->GetResult(item.GetAddressOf())) || !item) return std::nullopt;
    LPWSTR path = nullptr;
    if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) || path == nullptr) {
        return std::nullopt;
    }
    // Built from UTF-16, as the system names it; a narrow path would go through the code page.
    return std::filesystem::path(takeString(path));
}

void postRequest(HWND owner, std::unique_ptr<FileDialogRequest> request) {
    if (PostMessageW(owner, kFileDialogMessage, 0, reinterpret_cast<LPARAM>(request.get()))) {
        request.release();
    } else {
        request->chosen(std::nullopt);
    }
}

}  // namespace

std::optional<std::filesystem::path> showFileDialog(HWND owner, const shell::AcceptFilter& filter) {
    ComPtr<IFileOpenDialog> dialog;
    const HRESULT hr =
        CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                         reinterpret_cast<void**>(dialog.GetAddressOf()));
    if (FAILED(hr) || !dialog) {
        std::fprintf(stderr, "cannot show the file dialog (HRESULT %s)\n", hresultText(hr).c_str());
        return std::nullopt;
    }
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    // Only items with a file-system path: the host reads the file itself, by its path.
    options = (options & ~static_cast<FILEOPENDIALOGOPTIONS>(FOS_ALLOWMULTISELECT)) |
              FOS_FORCEFILESYSTEM | FOS_FILEMUSTEXIST | FOS_PATHMUSTEXIST | FOS_NOCHANGEDIR;
    dialog->SetOptions(options);
    dialog->SetTitle(kDialogTitle);
    // A Windows filter holds name patterns only; the accept list's MIME types have no place in it.
    if (!filter.patterns.empty()) {
        std::wstring patternList;
        for (const auto& pattern : filter.patterns) {
            patternList += (patternList.empty() ? L"" : L";") + widen(pattern);
        }
        const std::wstring label = widen(filter.label());
        const COMDLG_FILTERSPEC types[] = {{label.c_str(), patternList.c_str()}};
        dialog->SetFileTypes(1, types);
        dialog->SetFileTypeIndex(1);
    }
    return showForPath(dialog.Get(), owner, "file dialog");
}

std::optional<std::filesystem::path> showSaveDialog(
    HWND owner, const std::string& suggestedName,
    const std::optional<std::filesystem::path>& folder) {
    ComPtr<IFileSaveDialog> dialog;
    const HRESULT hr =
        CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileSaveDialog,
                         reinterpret_cast<void**>(dialog.GetAddressOf()));
    if (FAILED(hr) || !dialog) {
        std::fprintf(stderr, "cannot show the save dialog (HRESULT %s)\n", hresultText(hr).c_str());
        return std::nullopt;
    }
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    dialog->SetOptions(options | FOS_FORCEFILESYSTEM | FOS_OVERWRITEPROMPT | FOS_PATHMUSTEXIST |
                       FOS_NOCHANGEDIR);
    dialog->SetTitle(kSaveDialogTitle);
    const COMDLG_FILTERSPEC types[] = {{L"文字檔 (*.txt)", L"*.txt"}};
    dialog->SetFileTypes(1, types);
    dialog->SetFileTypeIndex(1);
    dialog->SetDefaultExtension(L"txt");
    if (!suggestedName.empty()) dialog->SetFileName(widen(suggestedName).c_str());
    // Beside the file, so that a record saved as proposed is checked where it lands. SetFolder
    // (not SetDefaultFolder, which yields to the folder last used): the record belongs there.
    ComPtr<IShellItem> beside;
    if (folder &&
        SUCCEEDED(SHCreateItemFromParsingName(folder->c_str(), nullptr, IID_IShellItem,
                                              reinterpret_cast<void**>(beside.GetAddressOf())))) {
        dialog->SetFolder(beside.Get());
    }
    return showForPath(dialog.Get(), owner, "save dialog");
}

void requestFileDialog(HWND owner, shell::AcceptFilter filter, ChosenFile chosen) {
    postRequest(owner, std::make_unique<FileDialogRequest>(std::move(filter), std::move(chosen),
                                                           std::nullopt, std::nullopt));
}

void requestSaveDialog(HWND owner, std::string suggestedName,
                       std::optional<std::filesystem::path> folder, ChosenFile chosen) {
    postRequest(owner,
                std::make_unique<FileDialogRequest>(shell::AcceptFilter{}, std::move(chosen),
                                                    std::move(suggestedName), std::move(folder)));
}

void showRequestedFileDialog(HWND owner, LPARAM request, const std::function<bool()>& gone) {
    std::unique_ptr<FileDialogRequest> taken(reinterpret_cast<FileDialogRequest*>(request));
    if (taken == nullptr || gone()) return;
    auto path = taken->saveAs ? showSaveDialog(owner, *taken->saveAs, taken->folder)
                              : showFileDialog(owner, taken->filter);
    if (gone()) return;
    taken->chosen(std::move(path));
}

}  // namespace parvola::win
