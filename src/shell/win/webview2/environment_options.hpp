#pragma once

#include <windows.h>

#include <expected>
#include <optional>
#include <string>

#include "core/app_settings.hpp"
#include "core/error.hpp"
#include "shell/win/webview2/com.hpp"
#include "shell/win/webview2/webview2.hpp"

namespace parvola::win {

// What the web view environment is started with.
struct EnvironmentOptions {
    std::optional<std::wstring> userDataFolder;  // unset: the runtime's default folder applies
    std::wstring language;                       // locale name of the user's UI language
    std::wstring additionalBrowserArgs;
};

// Finds or creates the profile folder under LocalAppData and reads the UI language. Fails only
// when the profile folder can neither be found nor created.
std::expected<EnvironmentOptions, Error> prepareEnvironment(const AppSettings& settings,
                                                            const WindowSettings& window);

// The options object handed to the runtime: language, browser arguments and the runtime version
// the declared interfaces go with. Where the runtime comes from is runtime_lookup's.
ComPtr<webview2::ICoreWebView2EnvironmentOptions> environmentOptionsObject(
    const EnvironmentOptions& options);

}  // namespace parvola::win
