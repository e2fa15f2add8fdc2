#include "shell/win/render_process.hpp"

#include <cstdint>

namespace parvola::win {

using namespace webview2;

std::expected<void, Error> RenderProcess::attach(ICoreWebView2* view) {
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
        m_browserGone();
        return S_OK;
    }
    // The runtime restarts its other helper processes itself.
    using State = shell::RenderProcessFailure::State;
    const bool exited = kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
    if (!exited && kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) {
        return S_OK;
    }
    const shell::RenderProcessFailure failure{
        .process = "render process",
        .what = exited ? "exited" : "hung",
        .state = exited ? State::Gone : State::Unresponsive,
    };
    m_session.renderProcessFailed(failure, static_cast<std::int64_t>(GetTickCount64()));
    return S_OK;
}

}  // namespace parvola::win
