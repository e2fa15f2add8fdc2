/*
 * Joins a web view's pages to a PageSession. open adds the session's start scripts at document
 * start to the top frames of URIs under allowedPrefix, then registers a named script message
 * handler whose string messages go to session.receive. The channel holds a reference to the
 * session, and the destructor disconnects only the message signal, so the session must outlive the
 * channel.
 */
#include "shell/gtk/page_channel.hpp"

#include <cstdio>

namespace parvola::gtk {
namespace {

constexpr const char* kMessageHandlerName = "parvola";

}  // namespace

std::expected<std::unique_ptr<PageChannel>, Error> PageChannel::open(WebKitWebView* view,
                                                                     std::string allowedPrefix,
                                                                     shell::PageSession& session) {
    // The constructor is private, so make_unique cannot reach it and the pointer is built with
    // new.
    std::unique_ptr<PageChannel> channel(new PageChannel(view, std::move(allowedPrefix), session));
    channel->m_manager = webkit_web_view_get_user_content_manager(view);

    // Start scripts, in order, in the top frame of app pages only.
    const auto scripts = session.startScripts(
        std::string("((h) => (text) => h.postMessage(text))(window.webkit.messageHandlers.") +
        kMessageHandlerName + ")");
    // A trailing "*" turns the prefix into a WebKit URI pattern that matches every URI beginning
    // with it.
    const std::string allowPattern = channel->m_allowedPrefix + "*";
    const gchar* allowList[] = {allowPattern.c_str(), nullptr};
    for (const auto& source : scripts) {
        WebKitUserScript* script =
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowList, nullptr);
        webkit_user_content_manager_add_script(channel->m_manager, script);
        webkit_user_script_unref(script);
    }

    // If registration fails, the channel is dropped with m_manager set but nothing connected yet,
    // so the destructor's disconnect finds no handler.
    if (!webkit_user_content_manager_register_script_message_handler(channel->m_manager,
                                                                     kMessageHandlerName)) {
        return std::unexpected(Error{"cannot register the page's message channel"});
    }
    // The detailed signal name limits delivery to messages posted to this handler's name.
    g_signal_connect(channel->m_manager,
                     (std::string("script-message-received::") + kMessageHandlerName).c_str(),
                     G_CALLBACK(scriptMessageCb), channel.get());
    return channel;
}

PageChannel::~PageChannel() {
    if (m_manager != nullptr) g_signal_handlers_disconnect_by_data(m_manager, this);
}

void PageChannel::scriptMessageCb(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                  gpointer data) noexcept {
    auto* self = static_cast<PageChannel*>(data);
    // Only pages of the app origin may talk to the host; the key narrows it to their top frame.
    const gchar* uri = webkit_web_view_get_uri(self->m_view);
    // The check uses the view's URI when the message arrives: a missing URI, or one outside the
    // prefix, drops the message.
    if (uri == nullptr || !std::string_view(uri).starts_with(self->m_allowedPrefix)) return;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    // Messages that are not strings are dropped without any report.
    if (!jsc_value_is_string(value)) return;
    gchar* text = jsc_value_to_string(value);
    try {
        self->m_session.receive(text);
    } catch (const std::exception& exception) {
        std::fprintf(stderr, "command dispatch failed: %s\n", exception.what());
    }
    // The text is freed after receive, whether or not receive threw.
    g_free(text);
}

}  // namespace parvola::gtk
