/*
 * Forwards a view's web-process terminations to a PageSession as render-process failures. The
 * constructor connects to the view and the destructor disconnects by this pointer, so the object
 * must go before the view and the session.
 */
#include "shell/gtk/render_process.hpp"

#include <cstdio>

namespace parvola::gtk {

RenderProcess::RenderProcess(WebKitWebView* view, shell::PageSession& session)
    : m_view(view), m_session(session) {
    g_signal_connect(m_view, "web-process-terminated", G_CALLBACK(terminatedCb), this);
}

RenderProcess::~RenderProcess() { g_signal_handlers_disconnect_by_data(m_view, this); }

void RenderProcess::terminatedCb(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                 gpointer data) noexcept {
    auto* self = static_cast<RenderProcess*>(data);
    // The host's own termination of the process is no failure.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    // Any reason other than crash, memory limit or API maps to the generic "was terminated".
    const char* what = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                       : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "ran out of memory"
                                                                            : "was terminated";
    try {
        // The monotonic clock counts microseconds, so dividing by 1000 gives milliseconds:
        // 5,000,000 µs becomes 5000.
        self->m_session.renderProcessFailed(
            {"web process", what, shell::RenderProcessFailure::State::Gone},
            g_get_monotonic_time() / 1000);
    } catch (const std::exception& exception) {
        // A failing recovery is only logged, because nothing may leave this noexcept callback.
        std::fprintf(stderr, "cannot recover the web process: %s\n", exception.what());
    }
}

}  // namespace parvola::gtk
