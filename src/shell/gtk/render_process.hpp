#pragma once

#include <webkit2/webkit2.h>

#include "shell/session/page_session.hpp"

namespace parvola::gtk {

// Watches the view's web process and tells the session of each failure, which then reloads the
// page or ends the run.
class RenderProcess {
public:
    RenderProcess(WebKitWebView* view, shell::PageSession& session);
    ~RenderProcess();
    RenderProcess(const RenderProcess&) = delete;
    RenderProcess& operator=(const RenderProcess&) = delete;

private:
    static void terminatedCb(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer) noexcept;

    WebKitWebView* m_view;
    shell::PageSession& m_session;
};

}  // namespace parvola::gtk
