#pragma once

#include <windows.h>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/app_settings.hpp"
#include "core/error.hpp"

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

// Hosts the web view of one window. The runtime is located through Microsoft's loader library,
// looked up at run time next to the executable or in the system folder. This build carries no
// WebView2 SDK, so it goes no further than the environment: when creation completes, successful
// or not, the host reports a failure, and the window's start-up ends through the fatal path.
class WebViewHost {
public:
    using Failure = std::function<void(Error)>;

    WebViewHost() = default;
    WebViewHost(const WebViewHost&) = delete;
    WebViewHost& operator=(const WebViewHost&) = delete;
    ~WebViewHost() = default;

    // Starts creating the environment. Errors found at once are returned; later ones (the
    // completion) reach onFailure on the window's thread.
    std::expected<void, Error> start(HWND window, EnvironmentOptions options, Failure onFailure);

private:
    HMODULE m_loader = nullptr;
    EnvironmentOptions m_options;
    // The completion handler holds this weakly, so a late completion after the host is gone is
    // ignored.
    std::shared_ptr<Failure> m_onFailure;
};

}  // namespace parvola::win
