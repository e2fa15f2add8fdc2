#pragma once

#include <expected>
#include <memory>
#include <string>

#include <webkit2/webkit2.h>

#include "core/error.hpp"
#include "shell/session/page_session.hpp"

namespace parvola::gtk {

// The page's side of the host: the session's start scripts in the top frame of the page origin's
// documents, and their messages into the session. Only pages under allowedPrefix are heard.
class PageChannel {
public:
    static std::expected<std::unique_ptr<PageChannel>, Error> open(WebKitWebView* view,
                                                                   std::string allowedPrefix,
                                                                   shell::PageSession& session);
    ~PageChannel();
    PageChannel(const PageChannel&) = delete;
    PageChannel& operator=(const PageChannel&) = delete;

private:
    PageChannel(WebKitWebView* view, std::string allowedPrefix, shell::PageSession& session)
        : m_view(view), m_allowedPrefix(std::move(allowedPrefix)), m_session(session) {}

    static void scriptMessageCb(WebKitUserContentManager*, WebKitJavascriptResult*,
                                gpointer) noexcept;

    WebKitWebView* m_view;
    WebKitUserContentManager* m_manager = nullptr;
    std::string m_allowedPrefix;
    shell::PageSession& m_session;
};

}  // namespace parvola::gtk
