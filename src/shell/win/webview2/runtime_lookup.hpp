#pragma once

#include <windows.h>

#include <expected>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "shell/win/webview2/runtime_overrides.hpp"
#include "shell/win/webview2/webview2.hpp"

namespace parvola::win {

// Reads the overrides: the environment variables, else the policies.
RuntimeOverrides readRuntimeOverrides();

// Where environment creation goes. Microsoft's loader applies the overrides itself; for the
// runtime's own library this program applies them (see applyOverrides).
struct RuntimeEntry {
    enum class Kind { MicrosoftLoader, InstalledRuntime, FixedVersionRuntime };
    Kind kind = Kind::MicrosoftLoader;
    HMODULE module = nullptr;  // stays loaded for the rest of the run
    FARPROC create = nullptr;
    std::wstring path;
    RuntimeOverrides overrides;
};

// Microsoft's WebView2Loader.dll beside the executable when a user or packager put it there, else
// the runtime's own library found through the overrides and the installed channels. Fails when
// there is neither.
std::expected<RuntimeEntry, Error> locateRuntime();

// The user data folder and browser arguments the environment is created with once the overrides
// that Microsoft's loader would have applied are in.
void applyOverrides(const RuntimeEntry& entry, std::optional<std::wstring>& userDataFolder,
                    std::wstring& additionalBrowserArguments);

// Starts creating the environment; completion reaches handler on this thread.
HRESULT createEnvironment(
    const RuntimeEntry& entry, PCWSTR userDataFolder,
    webview2::ICoreWebView2EnvironmentOptions* options,
    webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

}  // namespace parvola::win
