#pragma once

#include <windows.h>

#include <expected>
#include <functional>

#include "core/error.hpp"
#include "shell/win/webview2/com.hpp"
#include "shell/win/webview2/environment_options.hpp"
#include "shell/win/webview2/runtime_lookup.hpp"
#include "shell/win/webview2/webview2.hpp"

namespace parvola::win {

// Creates a window's web view: finds the runtime, starts an environment with the options and asks
// it for a controller in the window. A controller creation that fails starts over once from a new
// environment, as Microsoft advises (a runtime update may have removed the old one's version), but
// not after ERROR_INVALID_STATE. What is done with the view once created is the host's.
class ViewCreation {
public:
    using Created = std::function<void(ComPtr<webview2::ICoreWebView2Environment>,
                                       ComPtr<webview2::ICoreWebView2Controller>)>;
    using Failure = std::function<void(Error)>;

    ViewCreation(HWND window, EnvironmentOptions options, Created created, Failure fail)
        : m_window(window),
          m_options(std::move(options)),
          m_created(std::move(created)),
          m_fail(std::move(fail)) {}

    // Starts; errors found at once are returned, later ones go to fail.
    std::expected<void, Error> start();

private:
    void environmentCreated(HRESULT result, webview2::ICoreWebView2Environment* created);
    void controllerCreated(HRESULT result, webview2::ICoreWebView2Controller* created);
    void controllerFailed(HRESULT result);

    HWND m_window;
    EnvironmentOptions m_options;
    Created m_created;
    Failure m_fail;
    RuntimeEntry m_runtime;
    ComPtr<webview2::ICoreWebView2Environment> m_environment;
    bool m_startedOver = false;
    HandlerScope m_handlers;
};

}  // namespace parvola::win
