/*
 * Confines a web view. Lockdown routes every navigation and new-window decision through a
 * NavigationRule and ignores responses whose MIME type WebKit cannot show. refuseDownloads cancels
 * each download a context starts. installRequestFilter compiles a content filter that blocks
 * http(s), ws(s) and ftp URLs, blocking start-up until the compile finishes. Lockdown keeps only
 * the raw view pointer and disconnects from it in its destructor, so it has to be destroyed while
 * the view still exists.
 */
#include "shell/gtk/lockdown.hpp"

#include <cstdio>
#include <utility>

namespace parvola::gtk {
namespace {

constexpr const char* kContentFilterId = "parvola-offline";

// Everything but the app scheme is refused before a request is made; the rules cannot hold "|",
// so every scheme has its own.
constexpr const char* kContentFilterRules = R"([
  {"trigger": {"url-filter": "^https?://"}, "action": {"type": "block"}},
  {"trigger": {"url-filter": "^wss?://"}, "action": {"type": "block"}},
  {"trigger": {"url-filter": "^ftp://"}, "action": {"type": "block"}}
])";

void downloadStartedCb(WebKitWebContext*, WebKitDownload* download, gpointer) noexcept {
    webkit_download_cancel(download);
}

}  // namespace

Lockdown::Lockdown(WebKitWebView* view, shell::NavigationRule rule,
                   std::function<void(const std::string&)> openLink)
    : m_view(view), m_rule(std::move(rule)), m_openLink(std::move(openLink)) {
    // The destructor disconnects every handler whose data is this pointer, which removes this
    // connection.
    g_signal_connect(m_view, "decide-policy", G_CALLBACK(decidePolicyCb), this);
}

Lockdown::~Lockdown() { g_signal_handlers_disconnect_by_data(m_view, this); }

gboolean Lockdown::decidePolicyCb(WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer data) noexcept {
    auto* self = static_cast<Lockdown*>(data);
    // A response decision comes first: a supported MIME type returns FALSE and WebKit's default
    // applies, while an unsupported one is ignored, so the view does not take it.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        return FALSE;
    }
    // Every other decision type reaching this point is a navigation or new-window action, and both
    // carry the navigation action read here.
    auto* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const std::string uri =
        webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // Only a link the user clicked counts as the user's; script-driven navigations never do.
    const bool clicked =
        webkit_navigation_action_is_user_gesture(action) &&
        webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    const auto answer = self->m_rule.decide(shell::Navigation{
        .uri = uri,
        .kind = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION
                    ? shell::Navigation::Kind::NewWindow
                    : shell::Navigation::Kind::InView,
        .initiator =
            clicked ? shell::Navigation::Initiator::User : shell::Navigation::Initiator::Script,
    });
    // FALSE for Stay leaves the decision to WebKit, which lets the navigation proceed.
    if (answer == shell::NavigationAnswer::Stay) return FALSE;
    // Every answer other than Stay ends in ignore; only CancelAndOpenExternally first hands the
    // URI to openLink. If openLink throws, the error is logged and the navigation is still
    // cancelled, because nothing may leave this noexcept callback.
    if (answer == shell::NavigationAnswer::CancelAndOpenExternally) {
        try {
            self->m_openLink(uri);
        } catch (const std::exception& exception) {
            std::fprintf(stderr, "cannot open %s: %s\n", uri.c_str(), exception.what());
        }
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void refuseDownloads(WebKitWebContext* context) {
    g_signal_connect(context, "download-started", G_CALLBACK(downloadStartedCb), nullptr);
}

std::expected<void, Error> installRequestFilter(WebKitUserContentManager* manager,
                                                const std::string& storeFolder) {
    // Pending can live on this stack frame because the function does not return before the save
    // callback has set done.
    struct Pending {
        bool done = false;
        WebKitUserContentFilter* filter = nullptr;
        GError* error = nullptr;
    } pending;
    WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(storeFolder.c_str());
    // The bytes point at the static literal, so nothing is copied and no free function is needed.
    GBytes* rules = g_bytes_new_static(kContentFilterRules,
                                       std::char_traits<char>::length(kContentFilterRules));
    webkit_user_content_filter_store_save(
        store, kContentFilterId, rules, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* state = static_cast<Pending*>(data);
            state->filter = webkit_user_content_filter_store_save_finish(
                WEBKIT_USER_CONTENT_FILTER_STORE(source), result, &state->error);
            state->done = true;
        },
        &pending);
    // The filter must be in place before the first request, so start-up waits for it.
    while (!pending.done) g_main_context_iteration(nullptr, TRUE);
    g_bytes_unref(rules);
    g_object_unref(store);
    // A null filter means the save failed. The GError may still be missing, in which case the
    // message becomes "unknown error".
    if (pending.filter == nullptr) {
        std::string reason = pending.error ? pending.error->message : "unknown error";
        if (pending.error) g_error_free(pending.error);
        return std::unexpected(Error{"cannot compile the request filter: " + reason});
    }
    webkit_user_content_manager_add_filter(manager, pending.filter);
    // The reference returned by save_finish is released once the filter has been added to the
    // manager.
    webkit_user_content_filter_unref(pending.filter);
    return {};
}

}  // namespace parvola::gtk
