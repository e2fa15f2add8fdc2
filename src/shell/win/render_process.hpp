#pragma once

#include <windows.h>

#include <expected>
#include <functional>

#include "core/error.hpp"
#include "shell/win/com.hpp"
#include "shell/win/webview2.hpp"

namespace parvola::win {

// Recovery from WebView2's failed processes: the browser process gone ends the run through fail,
// a render process that fails after the page loaded reloads it once, and one that fails before the
// page loaded, or again right after the reload, ends the run. The runtime restarts its other
// processes itself. Whether the page has loaded is told by the page channel's report.
class RenderProcess {
public:
    using Failure = std::function<void(Error)>;

    explicit RenderProcess(Failure fail) : m_fail(std::move(fail)) {}

    // Watches view's processes; the reloads go to view.
    std::expected<void, Error> attach(webview2::ICoreWebView2* view);
    // The page reported that it has loaded.
    void pageLoaded() { m_pageLoaded = true; }

private:
    HRESULT failed(webview2::ICoreWebView2ProcessFailedEventArgs* args);

    Failure m_fail;
    ComPtr<webview2::ICoreWebView2> m_view;
    bool m_pageLoaded = false;
    ULONGLONG m_lastRecovery = 0;
    HandlerScope m_handlers;
};

}  // namespace parvola::win
