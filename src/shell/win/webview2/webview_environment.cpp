/*
 * Derives web view startup inputs: a window's browser switches, the profile folder path, and
 * whether a runtime version lets the page handle drops.
 */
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

bool pageTakesDrops(std::wstring_view browserVersion) {
    constexpr unsigned kFirstMajor = 113;
    unsigned major = 0;
    std::size_t digits = 0;
    // Reads at most six leading digits, so major cannot overflow; "120.0.2210.91" stops at the dot
    // with major 120.
    for (; digits < browserVersion.size() && digits < 6; ++digits) {
        const wchar_t c = browserVersion[digits];
        if (c < L'0' || c > L'9') break;
        major = major * 10 + static_cast<unsigned>(c - L'0');
    }
    // A major number alone, or one not followed by the rest of a version, is no version.
    if (digits == 0 || digits == browserVersion.size() || browserVersion[digits] != L'.') {
        return false;
    }
    return major >= kFirstMajor;
}

}  // namespace parvola::win
