#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "core/app_settings.hpp"
#include "core/error.hpp"
#include "shell/digest_coordinator.hpp"
#include "shell/gtk/announcements.hpp"
#include "shell/gtk/chosen_files.hpp"
#include "shell/gtk/drops.hpp"
#include "shell/gtk/focus_handling.hpp"
#include "shell/gtk/lockdown.hpp"
#include "shell/gtk/page_channel.hpp"
#include "shell/gtk/page_requests.hpp"
#include "shell/gtk/render_process.hpp"
#include "shell/shell.hpp"

namespace parvola::gtk {

// The web view inside one window, assembled: it creates the view in its profile, applies the
// settings, and owns and wires the rooms that do the rest (page channel, page requests, lockdown,
// script dialogs, render-process recovery, the file dialog, drops, input guard) and the digest runs
// of the files the user gave it. It loads nothing until navigate() is called.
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
    void openExternal(const std::string& target);

    GtkWindow* m_window = nullptr;
    WebKitWebContext* m_context = nullptr;
    WebKitWebView* m_view = nullptr;
    PageRequests m_requests;
    std::function<void(const std::string&)> m_openExternalOverride;
    StartFailure m_onStartFailure;
    std::string m_startUri;

    // The rooms, in the order they are set up; the digest runs deliver through the page channel,
    // so they end before it.
    std::unique_ptr<PageChannel> m_channel;
    std::unique_ptr<shell::DigestCoordinator> m_digests;
    std::unique_ptr<Lockdown> m_lockdown;
    std::unique_ptr<RenderProcess> m_renderProcess;
    std::unique_ptr<FileDialog> m_fileDialog;
    std::unique_ptr<Drops> m_drops;
    std::unique_ptr<Announcements> m_announcements;
    std::unique_ptr<KeyboardFocus> m_focus;
};

}  // namespace parvola::gtk
