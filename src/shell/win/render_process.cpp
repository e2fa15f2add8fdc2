#include "shell/win/render_process.hpp"

#include <cstdio>
#include <string>

namespace parvola::win {

using namespace webview2;

namespace {

// A render process that fails again within this many milliseconds of a reload is given up on.
constexpr ULONGLONG kRecoveryWindowMs = 10'000;

}  // namespace

std::expected<void, Error> RenderProcess::attach(ICoreWebView2* view) {
    m_view = view;
    auto handler = m_handlers.make<ICoreWebView2ProcessFailedEventHandler>(
        [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) { return failed(args); });
    EventRegistrationToken token{};
    return succeeded(view->add_ProcessFailed(handler.Get(), &token),
                     "the web view's events could not be handled");
}

HRESULT RenderProcess::failed(ICoreWebView2ProcessFailedEventArgs* args) {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
    if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
        m_fail(Error{"the WebView2 browser process exited"});
        return S_OK;
    }
    if (kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED &&
        kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) {
        return S_OK;
    }
    const bool exited = kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
    const std::string why = exited ? "exited" : "hung";
    // A page that is slow to start may still answer; only a process that is gone ends it.
    if (!m_pageLoaded && !exited) return S_OK;
    if (!m_pageLoaded) {
        m_fail(Error{"the render process " + why + " before the page loaded"});
        return S_OK;
    }
    // The page starts over once; a render process that keeps failing would only reload forever.
    const ULONGLONG now = GetTickCount64();
    if (m_lastRecovery != 0 && now - m_lastRecovery < kRecoveryWindowMs) {
        m_fail(Error{"the render process " + why + " again right after a reload"});
        return S_OK;
    }
    m_lastRecovery = now;
    std::fprintf(stderr, "the render process %s; reloading the page\n", why.c_str());
    m_pageLoaded = false;
    m_view->Reload();
    return S_OK;
}

}  // namespace parvola::win
