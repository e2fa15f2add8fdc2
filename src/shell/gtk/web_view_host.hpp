#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "core/app_settings.hpp"
#include "core/error.hpp"
#include "shell/digest_coordinator.hpp"
#include "shell/gtk/app_scheme.hpp"
#include "shell/gtk/chosen_files.hpp"
#include "shell/message_dispatch.hpp"
#include "shell/shell.hpp"

namespace parvola::gtk {

// The web view inside one window: its profile, start scripts, message channel, scheme, request
// lockdown, file dialog and drop takeover. It loads nothing until navigate() is called.
class WebViewHost {
public:
    // Called once when the web view cannot go on: its web process died before any page reported
    // that it loaded, or again right after the page was reloaded.
    using StartFailure = std::function<void(Error)>;

    static std::expected<std::unique_ptr<WebViewHost>, Error> create(
        GtkWindow* window, const AppSettings& settings, const WindowSettings& windowSettings,
        const shell::Builder& builder, StartFailure onStartFailure);
    ~WebViewHost();

    WebViewHost(const WebViewHost&) = delete;
    WebViewHost& operator=(const WebViewHost&) = delete;

    WebKitWebView* view() const { return m_view; }
    void navigate();

private:
    WebViewHost() = default;

    std::expected<void, Error> setUp(GtkWindow* window, const AppSettings& settings,
                                     const WindowSettings& windowSettings,
                                     const shell::Builder& builder);
    std::expected<void, Error> installContentFilter(WebKitUserContentManager* manager,
                                                    const std::string& profile);
    void takeOverDrops();
    void openExternal(const std::string& target);
    void deliver(std::string_view event, const nlohmann::json& payload);

    static void scriptMessageCb(WebKitUserContentManager*, WebKitJavascriptResult*,
                                gpointer) noexcept;
    static gboolean decidePolicyCb(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                   gpointer) noexcept;
    static void webProcessTerminatedCb(WebKitWebView*, WebKitWebProcessTerminationReason,
                                       gpointer) noexcept;
    static gboolean dragMotionCb(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer) noexcept;
    static void dragLeaveCb(GtkWidget*, GdkDragContext*, guint, gpointer) noexcept;
    static gboolean dragDropCb(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer) noexcept;
    static void dragDataReceivedCb(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData*,
                                   guint, guint, gpointer) noexcept;

    GtkWindow* m_window = nullptr;
    WebKitWebContext* m_context = nullptr;
    WebKitWebView* m_view = nullptr;
    AppSchemeContext m_scheme;
    std::unique_ptr<shell::MessageDispatcher> m_dispatcher;
    std::unique_ptr<shell::DigestCoordinator> m_digests;
    std::unique_ptr<FileDialog> m_fileDialog;
    std::optional<OpenScope> m_openScope;
    std::function<void(const std::string&)> m_openExternalOverride;
    std::function<void(const std::string&)> m_pageInitializedHook;
    StartFailure m_onStartFailure;
    std::string m_startUri;
    std::string m_allowedPrefix;
    bool m_pageLoaded = false;
    gint64 m_lastRecovery = 0;

    // Drop takeover state of the drag currently over the view.
    bool m_dragHovering = false;
    bool m_dragDropping = false;
    bool m_dragRequested = false;
};

}  // namespace parvola::gtk
