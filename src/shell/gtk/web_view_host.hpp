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
    void openFileChooser(WebKitFileChooserRequest* request);
    void showFileChooser(GtkFileFilter* filter);
    void closeFileChooser();
    void answerFileChooser(WebKitFileChooserRequest* request, const std::vector<std::string>& paths,
                           int settleRound = 0);
    void deliver(std::string_view event, const nlohmann::json& payload);

    static gboolean runFileChooserCb(WebKitWebView*, WebKitFileChooserRequest*, gpointer) noexcept;
    static void fileChooserAcceptCb(GObject*, GAsyncResult*, gpointer) noexcept;
    static void fileChooserResponseCb(GtkNativeDialog*, gint, gpointer) noexcept;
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
    std::function<std::optional<std::vector<std::string>>()> m_chooseFilesOverride;
    bool m_digestChosenFiles = true;
    StartFailure m_onStartFailure;
    std::string m_startUri;
    std::string m_allowedPrefix;
    std::unique_ptr<Lockdown> m_lockdown;
    std::unique_ptr<RenderProcess> m_renderProcess;

    // The request of the page's file chooser being answered, and the dialog open for it.
    WebKitFileChooserRequest* m_fileChooserRequest = nullptr;
    GtkFileChooserNative* m_fileChooser = nullptr;
    // Stops a read of the page's accept list that is still under way when the host goes.
    GCancellable* m_fileChooserCancellable = nullptr;
    // A choice whose file changed within the current second, waiting for the next one.
    std::vector<std::string> m_settlingPaths;
    int m_settleRound = 0;
    guint m_settleTimer = 0;

    // Drop takeover state of the drag currently over the view.
    bool m_dragHovering = false;
    bool m_dragDropping = false;
    bool m_dragRequested = false;
};

}  // namespace parvola::gtk
