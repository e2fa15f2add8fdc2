#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include "core/error.hpp"
#include "core/open_scope.hpp"
#include "shell/message_dispatch.hpp"
#include "shell/shell.hpp"

namespace parvola::gtk {

// The page's side of the host: the start scripts in the top frame of the page origin's documents,
// their messages into the shared dispatch, and shell events and replies back into the page. What a
// command does is the services' business; only pages under allowedPrefix are heard at all.
class PageChannel {
public:
    struct Options {
        std::string allowedPrefix;  // the page origin and "/"
        std::vector<std::string> windowLabels;
        std::string currentLabel;
        shell::CommandHandler handler;
        OpenScope openScope;
        // Everything the dispatch asks of the host but running scripts, which the channel does.
        shell::ShellServices services;
    };

    static std::expected<std::unique_ptr<PageChannel>, Error> open(WebKitWebView* view,
                                                                   Options options);
    ~PageChannel();
    PageChannel(const PageChannel&) = delete;
    PageChannel& operator=(const PageChannel&) = delete;

    void evaluate(const std::string& script);
    void deliver(std::string_view event, const nlohmann::json& payload);

private:
    PageChannel(WebKitWebView* view, std::string allowedPrefix)
        : m_view(view), m_allowedPrefix(std::move(allowedPrefix)) {}

    static void scriptMessageCb(WebKitUserContentManager*, WebKitJavascriptResult*,
                                gpointer) noexcept;

    WebKitWebView* m_view;
    WebKitUserContentManager* m_manager = nullptr;
    std::string m_allowedPrefix;
    std::unique_ptr<shell::MessageDispatcher> m_dispatcher;
};

}  // namespace parvola::gtk
