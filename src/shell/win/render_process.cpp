#include "shell/win/render_process.hpp"

#include <cstdint>

namespace parvola::win {

using namespace webview2;

RenderProcess::~RenderProcess() {
    // The environment goes with the web view; its next browser process is another view's.
    if (m_environment) m_environment->remove_BrowserProcessExited(m_exitedToken);
}

std::expected<void, Error> RenderProcess::attach(ICoreWebView2* view,
                                                 ICoreWebView2Environment* environment) {
    auto handler = m_handlers.make<ICoreWebView2ProcessFailedEventHandler>(
        [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) { return failed(args); });
    EventRegistrationToken token{};
    if (auto added = succeeded(view->add_ProcessFailed(handler.Get(), &token),
                               "the web view's events could not be handled");
        !added) {
        return added;
    }
    // Runtimes before SDK 1.0.992.28 report the browser process only through ProcessFailed.
    auto fifth = queryInterface<ICoreWebView2Environment5>(environment);
    if (!fifth) return {};
    auto exited = m_handlers.make<ICoreWebView2BrowserProcessExitedEventHandler>(
        [this](ICoreWebView2Environment*, ICoreWebView2BrowserProcessExitedEventArgs* args) {
            return browserExited(args);
        });
    if (auto added = succeeded(fifth->add_BrowserProcessExited(exited.Get(), &m_exitedToken),
                               "the web view's environment could not be watched");
        !added) {
        return added;
    }
    m_environment = std::move(fifth);
    return {};
}

HRESULT RenderProcess::failed(ICoreWebView2ProcessFailedEventArgs* args) {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
    if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
        m_browserGone(shell::BrowserExit::Failed);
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

// Raised once all of the browser process's processes are gone. A kind this host does not know is
// taken as a failure: the web view has no browser process either way.
HRESULT RenderProcess::browserExited(ICoreWebView2BrowserProcessExitedEventArgs* args) {
    COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind = COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_FAILED;
    if (args != nullptr) args->get_BrowserProcessExitKind(&kind);
    m_browserGone(kind == COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_NORMAL
                      ? shell::BrowserExit::Normal
                      : shell::BrowserExit::Failed);
    return S_OK;
}

}  // namespace parvola::win
