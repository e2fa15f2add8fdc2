#pragma once

#include <windows.h>

#include <expected>
#include <functional>

#include "core/error.hpp"
#include "shell/rules/browser_restarts.hpp"
#include "shell/session/page_session.hpp"
#include "shell/win/webview2/com.hpp"
#include "shell/win/webview2/webview2.hpp"

namespace parvola::win {

// Watches WebView2's processes: the browser process gone is the host's to answer (browserGone,
// from the web view's ProcessFailed and, where the runtime has it, the environment's
// BrowserProcessExited); a render process that exits or hangs is the session's to judge, which
// reloads, waits or ends the run. The runtime restarts its other processes itself.
class RenderProcess {
public:
    using BrowserGone = std::function<void(shell::BrowserExit)>;

    RenderProcess(shell::PageSession& session, BrowserGone browserGone)
        : m_session(session), m_browserGone(std::move(browserGone)) {}
    RenderProcess(const RenderProcess&) = delete;
    RenderProcess& operator=(const RenderProcess&) = delete;
    ~RenderProcess();

    // Watches the processes of view, made in environment.
    std::expected<void, Error> attach(webview2::ICoreWebView2* view,
                                      webview2::ICoreWebView2Environment* environment);

private:
    HRESULT failed(webview2::ICoreWebView2ProcessFailedEventArgs* args);
    HRESULT browserExited(webview2::ICoreWebView2BrowserProcessExitedEventArgs* args);

    shell::PageSession& m_session;
    BrowserGone m_browserGone;
    HandlerScope m_handlers;
    ComPtr<webview2::ICoreWebView2Environment5> m_environment;
    webview2::EventRegistrationToken m_exitedToken{};
};

}  // namespace parvola::win
