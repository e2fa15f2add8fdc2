#pragma once

#include <windows.h>

#include <expected>
#include <functional>

#include "core/error.hpp"
#include "shell/render_process_rule.hpp"
#include "shell/win/com.hpp"
#include "shell/win/webview2.hpp"

namespace parvola::win {

// Recovery from WebView2's failed processes: the browser process gone ends the run through fail;
// a render process that exits or hangs is put to the shared recovery rule, whose answer (reload
// the view, wait, or fail) it carries out. The runtime restarts its other processes itself.
// Whether the page has loaded is told by the page channel's report.
class RenderProcess {
public:
    using Failure = std::function<void(Error)>;

    explicit RenderProcess(Failure fail) : m_fail(std::move(fail)) {}

    // Watches view's processes; the reloads go to view.
    std::expected<void, Error> attach(webview2::ICoreWebView2* view);
    // The page reported that it has loaded.
    void pageLoaded() { m_recovery.pageLoaded(); }

private:
    HRESULT failed(webview2::ICoreWebView2ProcessFailedEventArgs* args);

    Failure m_fail;
    ComPtr<webview2::ICoreWebView2> m_view;
    shell::RenderProcessRecovery m_recovery;
    HandlerScope m_handlers;
};

}  // namespace parvola::win
