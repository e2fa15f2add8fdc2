#pragma once

#include <functional>

#include <webkit2/webkit2.h>

#include "core/error.hpp"
#include "shell/render_process_rule.hpp"

namespace parvola::gtk {

// Watches the view's web process: each failure goes through the shared recovery rule, and this
// room carries out its answer (start the page over through reload, or end the run through fail).
// It hears of loaded pages from whoever receives their reports, through pageLoaded().
class RenderProcess {
public:
    RenderProcess(WebKitWebView* view, std::function<void()> reload,
                  std::function<void(Error)> fail);
    ~RenderProcess();
    RenderProcess(const RenderProcess&) = delete;
    RenderProcess& operator=(const RenderProcess&) = delete;

    void pageLoaded() { m_recovery.pageLoaded(); }

private:
    static void terminatedCb(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer) noexcept;

    WebKitWebView* m_view;
    std::function<void()> m_reload;
    std::function<void(Error)> m_fail;
    shell::RenderProcessRecovery m_recovery;
};

}  // namespace parvola::gtk
