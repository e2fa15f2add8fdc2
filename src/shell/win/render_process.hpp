#pragma once

#include <windows.h>

#include <expected>
#include <functional>

#include "core/error.hpp"
#include "shell/session/page_session.hpp"
#include "shell/win/webview2/com.hpp"
#include "shell/win/webview2/webview2.hpp"

namespace parvola::win {

// Watches WebView2's processes: the browser process gone is the host's to answer (browserGone); a
// render process that exits or hangs is the session's to judge, which reloads, waits or ends the
// run. The runtime restarts its other processes itself.
class RenderProcess {
public:
    using BrowserGone = std::function<void()>;

    RenderProcess(shell::PageSession& session, BrowserGone browserGone)
        : m_session(session), m_browserGone(std::move(browserGone)) {}

    // Watches view's processes.
    std::expected<void, Error> attach(webview2::ICoreWebView2* view);

private:
    HRESULT failed(webview2::ICoreWebView2ProcessFailedEventArgs* args);

    shell::PageSession& m_session;
    BrowserGone m_browserGone;
    HandlerScope m_handlers;
};

}  // namespace parvola::win
