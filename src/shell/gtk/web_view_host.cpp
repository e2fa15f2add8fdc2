#include "shell/gtk/web_view_host.hpp"

#include <cstdio>
#include <filesystem>
#include <set>
#include <utility>
#include <vector>

#include "core/serve.hpp"
#include "shell/gtk/input_guard.hpp"
#include "shell/gtk/profile_folder.hpp"
#include "shell/gtk/script_dialogs.hpp"
#include "shell/gtk/start_up_guard.hpp"
#include "shell/session/posted_task.hpp"
#include "shell/session/start_uri.hpp"

namespace parvola::gtk {
namespace {

// WebKit wants "en-US" where the C library says "en_US.UTF-8"; "C" and "POSIX" name no language.
std::vector<std::string> preferredLanguages() {
    std::vector<std::string> languages;
    std::set<std::string> seen;
    for (const gchar* const* name = g_get_language_names(); *name != nullptr; ++name) {
        std::string language = *name;
        if (language == "C" || language == "POSIX" ||
            language.find_first_of(".@") != std::string::npos) {
            continue;
        }
        for (auto& c : language) {
            if (c == '_') c = '-';
        }
        if (seen.insert(language).second) languages.push_back(language);
    }
    if (languages.empty()) languages.emplace_back("en-US");
    return languages;
}

// Hands a task from a worker thread to the main loop, which runs it once.
void postToMainLoop(std::function<void()> task) {
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) noexcept -> gboolean {
            shell::runPostedTask(*static_cast<std::function<void()>*>(data));
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(task)),
        [](gpointer data) noexcept { delete static_cast<std::function<void()>*>(data); });
}

// The context whose data and cache live in the profile folder, in the user's languages.
WebKitWebContext* newContext(const std::string& profile) {
    const std::string data = profile + "/data";
    const std::string cache = profile + "/cache";
    WebKitWebsiteDataManager* dataManager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(dataManager);
    g_object_unref(dataManager);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    const auto languages = preferredLanguages();
    std::vector<const gchar*> languageNames;
    for (const auto& language : languages) languageNames.push_back(language.c_str());
    languageNames.push_back(nullptr);
    webkit_web_context_set_preferred_languages(context, languageNames.data());
    // additionalBrowserArgs has no counterpart here: WebKit's processes take no command line.
    return context;
}

// The view with its settings: no developer tools, no windows opened by script, the clipboard
// readable by the page, the view's own user agent unless one is set. WebKitGTK has no status bar,
// so there is nothing to switch off for it.
WebKitWebView* newView(WebKitWebContext* context, const WindowSettings& windowSettings) {
    WebKitSettings* webSettings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(webSettings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(webSettings, FALSE);
    // The card's paste control reads the expected fingerprint with the page's clipboard API, which
    // WebKitGTK refuses otherwise; only the program's own page runs in this view.
    webkit_settings_set_javascript_can_access_clipboard(webSettings, TRUE);
    // One still card needs no GPU compositing; without it the web process spares the GL driver
    // and its buffers, about 50 MiB of its memory (measured in bench/startup).
    webkit_settings_set_hardware_acceleration_policy(webSettings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    if (windowSettings.userAgent) {
        webkit_settings_set_user_agent(webSettings, windowSettings.userAgent->c_str());
    }
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    auto* view =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings",
                                     webSettings, "user-content-manager", manager, nullptr));
    g_object_ref_sink(view);
    g_object_unref(webSettings);
    g_object_unref(manager);
    if (windowSettings.transparent) {
        const GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(view, &clear);
    }
    return view;
}

}  // namespace

std::expected<std::unique_ptr<WebViewHost>, Error> WebViewHost::create(
    GtkWindow* window, const AppSettings& settings, const WindowSettings& windowSettings,
    const shell::Builder& builder, StartFailure onStartFailure) {
    std::unique_ptr<WebViewHost> host(new WebViewHost());
    host->m_onStartFailure = std::move(onStartFailure);
    if (auto ready = host->setUp(window, settings, windowSettings, builder); !ready) {
        return std::unexpected(ready.error());
    }
    return host;
}

WebViewHost::~WebViewHost() {
    // The parts that hand news to the session go first; the session's runs end last, while the
    // view they deliver to still exists.
    m_drops.reset();
    m_fileDialog.reset();
    m_focus.reset();
    m_renderProcess.reset();
    m_lockdown.reset();
    m_channel.reset();
    m_session.reset();
    if (m_view != nullptr) g_object_unref(m_view);
    if (m_context != nullptr) g_object_unref(m_context);
}

std::expected<void, Error> WebViewHost::setUp(GtkWindow* window, const AppSettings& settings,
                                              const WindowSettings& windowSettings,
                                              const shell::Builder& builder) {
    m_window = window;
    const std::string appBaseUrl = std::string(kSchemeName) + "://" + std::string(kLocalHostName);
    // On this platform the page runs under the app scheme itself, so origin and base URL agree.
    m_requests = PageRequests{&settings.assets, &settings.security, appBaseUrl, appBaseUrl};
    const std::string allowedPrefix = appBaseUrl + "/";
    m_startUri = shell::startUri(appBaseUrl, windowSettings.url);

    auto profile = ensureProfileFolder(settings.identifier);
    if (!profile) return std::unexpected(profile.error());
    m_context = newContext(*profile);
    m_view = newView(m_context, windowSettings);
    guardInput(m_view);
    showScriptDialogsOnWindow(m_view);

    m_session = std::make_unique<shell::PageSession>(
        static_cast<shell::PageBackend&>(*this),
        shell::PageSession::optionsFor(settings, windowSettings, builder));
    auto channel = PageChannel::open(m_view, allowedPrefix, *m_session);
    if (!channel) return std::unexpected(channel.error());
    m_channel = std::move(*channel);

    // The page origin's requests, and the lockdown of everything else.
    servePageRequests(m_context, &m_requests);
    refuseDownloads(m_context);
    if (auto filtered = installRequestFilter(webkit_web_view_get_user_content_manager(m_view),
                                             *profile + "/content-filters");
        !filtered) {
        return std::unexpected(filtered.error());
    }
    m_lockdown = std::make_unique<Lockdown>(
        m_view, shell::NavigationRule(appBaseUrl, settings.openScope),
        [session = m_session.get()](const std::string& target) { session->openExternal(target); });
    m_renderProcess = std::make_unique<RenderProcess>(m_view, *m_session);

    // What the user hands the host: a file picked in its dialog, which the page asks for, or files
    // dropped on the window. WebKit's own chooser is never the way in.
    m_fileDialog = std::make_unique<FileDialog>(m_window);
    refuseWebKitFileChoosers(m_view);
    if (windowSettings.fileDropEnabled) m_drops = std::make_unique<Drops>(m_view, *m_session);
    m_announcements = std::make_unique<Announcements>(window, GTK_WIDGET(m_view));
    m_focus = std::make_unique<KeyboardFocus>(m_window, m_view, [session = m_session.get()]() {
        session->deliver(shell::protocol::FocusReturned{});
    });
    gtk_widget_show(GTK_WIDGET(m_view));
    gtk_widget_grab_focus(GTK_WIDGET(m_view));
    return {};
}

void WebViewHost::navigate() { webkit_web_view_load_uri(m_view, m_startUri.c_str()); }

void WebViewHost::runScript(const std::string& script) {
    webkit_web_view_evaluate_javascript(m_view, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
}

void WebViewHost::postToWindowThread(std::function<void()> task) {
    postToMainLoop(std::move(task));
}

void WebViewHost::showFileDialog(const shell::AcceptFilter& filter, FileDialogAnswer answer) {
    m_fileDialog->show(filter, [this, answer = std::move(answer)](auto path) {
        m_focus->giveBack();
        answer(std::move(path));
    });
}

void WebViewHost::showSaveDialog(const std::string& suggestedName,
                                 const std::optional<std::filesystem::path>& folder,
                                 FileDialogAnswer answer) {
    m_fileDialog->save(suggestedName, folder, std::move(answer));
}

void WebViewHost::openExternal(const std::string& target) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(target.c_str(), nullptr, &error)) {
        std::fprintf(stderr, "cannot open %s: %s\n", target.c_str(), error->message);
        g_error_free(error);
    }
}

void WebViewHost::startWindowDrag() {
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    gint x = 0, y = 0;
    gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
    gtk_window_begin_move_drag(m_window, 1, x, y, GDK_CURRENT_TIME);
}

void WebViewHost::fail(Error error) {
    if (m_onStartFailure) m_onStartFailure(std::move(error));
}

void WebViewHost::pageLoaded() { startUpFinished(); }

void WebViewHost::announce(const std::string& text) { m_announcements->announce(text); }

}  // namespace parvola::gtk
