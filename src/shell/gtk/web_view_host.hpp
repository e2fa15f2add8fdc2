#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "core/app_settings.hpp"
#include "core/error.hpp"
#include "shell/gtk/announcements.hpp"
#include "shell/gtk/chosen_files.hpp"
#include "shell/gtk/drops.hpp"
#include "shell/gtk/focus_handling.hpp"
#include "shell/gtk/lockdown.hpp"
#include "shell/gtk/page_channel.hpp"
#include "shell/gtk/page_requests.hpp"
#include "shell/gtk/render_process.hpp"
#include "shell/session/page_session.hpp"
#include "shell/shell.hpp"

namespace parvola::gtk {

// The web view inside one window, assembled: it creates the view in its profile, applies the
// settings, makes the parts that do the rest (page channel, page requests, lockdown, script
// dialogs, render-process watch, the file dialog, drops, input guard, announcements, keyboard
// focus) and connects them to one page session, whose backend it is. It loads nothing until
// navigate() is called.
class WebViewHost : private shell::PageBackend {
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

    // What the page session asks of this platform.
    void runScript(const std::string& script) override;
    void postToWindowThread(std::function<void()> task) override;
    void showFileDialog(const shell::AcceptFilter& filter, FileDialogAnswer answer) override;
    void showSaveDialog(const std::string& suggestedName,
                        const std::optional<std::filesystem::path>& folder,
                        FileDialogAnswer answer) override;
    void reload() override { navigate(); }
    void openExternal(const std::string& target) override;
    void startWindowDrag() override;
    void fail(Error error) override;
    void pageLoaded() override;
    void announce(const std::string& text) override;

    GtkWindow* m_window = nullptr;
    WebKitWebContext* m_context = nullptr;
    WebKitWebView* m_view = nullptr;
    PageRequests m_requests;
    StartFailure m_onStartFailure;
    std::string m_startUri;

    // The session first, since every part below talks to it; they end in the reverse order.
    std::unique_ptr<shell::PageSession> m_session;
    std::unique_ptr<PageChannel> m_channel;
    std::unique_ptr<Lockdown> m_lockdown;
    std::unique_ptr<RenderProcess> m_renderProcess;
    std::unique_ptr<FileDialog> m_fileDialog;
    std::unique_ptr<Drops> m_drops;
    std::unique_ptr<Announcements> m_announcements;
    std::unique_ptr<KeyboardFocus> m_focus;
};

}  // namespace parvola::gtk
