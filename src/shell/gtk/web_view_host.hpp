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
#include "shell/gtk/chosen_files.hpp"
#include "shell/gtk/lockdown.hpp"
#include "shell/gtk/page_channel.hpp"
#include "shell/gtk/page_requests.hpp"
#include "shell/gtk/render_process.hpp"
#include "shell/shell.hpp"

namespace parvola::gtk {

// The web view inside one window: its profile, start scripts, message channel, scheme, request
// lockdown, file chooser and drop takeover. It loads nothing until navigate() is called.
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
    void takeOverDrops();
    void openExternal(const std::string& target);
    void deliver(std::string_view event, const nlohmann::json& payload);

    static gboolean dragMotionCb(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer) noexcept;
    static void dragLeaveCb(GtkWidget*, GdkDragContext*, guint, gpointer) noexcept;
    static gboolean dragDropCb(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer) noexcept;
    static void dragDataReceivedCb(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData*,
                                   guint, guint, gpointer) noexcept;

    GtkWindow* m_window = nullptr;
    WebKitWebContext* m_context = nullptr;
    WebKitWebView* m_view = nullptr;
    PageRequests m_requests;
    std::unique_ptr<PageChannel> m_channel;
    std::unique_ptr<shell::DigestCoordinator> m_digests;
    std::function<void(const std::string&)> m_openExternalOverride;
    StartFailure m_onStartFailure;
    std::string m_startUri;
    std::string m_allowedPrefix;
    std::unique_ptr<Lockdown> m_lockdown;
    std::unique_ptr<ChosenFiles> m_chosenFiles;
    std::unique_ptr<RenderProcess> m_renderProcess;

    // Drop takeover state of the drag currently over the view.
    bool m_dragHovering = false;
    bool m_dragDropping = false;
    bool m_dragRequested = false;
};

}  // namespace parvola::gtk
