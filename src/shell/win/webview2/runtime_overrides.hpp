#pragma once

#include <optional>
#include <string>

namespace parvola::win {

// WebView2's documented overrides: the WEBVIEW2_* environment variables or, when none of them is
// set, the policy values under Software\Policies\Microsoft\Edge\WebView2 (HKLM before HKCU; the
// value named after the process's AppUserModelID, then the executable's file name, then "*").
struct RuntimeOverrides {
    std::optional<std::wstring> browserExecutableFolder;
    std::optional<std::wstring> userDataFolder;
    std::optional<std::wstring> additionalBrowserArguments;
    bool reverseChannelSearch = false;  // Canary first instead of the stable runtime first
};

}  // namespace parvola::win
