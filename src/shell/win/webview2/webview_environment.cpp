#include "shell/win/webview2/webview_environment.hpp"

namespace parvola::win {

std::string browserArguments(const WindowSettings& window) {
    return window.additionalBrowserArgs.value_or(std::string(kDefaultBrowserArgs));
}

std::wstring profileFolderPath(std::wstring_view localAppData, std::wstring_view identifier) {
    std::wstring path(localAppData);
    while (!path.empty() && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    path += L'\\';
    path += identifier;
    return path;
}

}  // namespace parvola::win
