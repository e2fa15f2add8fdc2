#include "shell/gtk/web_view_host.hpp"

#include <cstdio>
#include <filesystem>
#include <set>
#include <utility>

#include "core/serve.hpp"
#include "shell/gtk/input_guard.hpp"
#include "shell/gtk/profile_folder.hpp"
#include "shell/gtk/script_dialogs.hpp"
#include "shell/gtk/start_up_guard.hpp"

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

std::string dataFolder(const std::string& profile, const char* name) {
    return profile + "/" + name;
}

bool hasUriList(GtkWidget* widget, GdkDragContext* context) {
    return gtk_drag_dest_find_target(widget, context, nullptr) != GDK_NONE;
}

// What a drag carries: every item as a path where it names a local file, else as its URI; and
// the local files alone, the only items that can become a choice.
struct DroppedItems {
    std::vector<std::string> paths;
    std::vector<std::filesystem::path> files;
};

DroppedItems droppedItems(GtkSelectionData* data) {
    DroppedItems items;
    gchar** uris = gtk_selection_data_get_uris(data);
    if (uris == nullptr) return items;
    for (gchar** uri = uris; *uri != nullptr; ++uri) {
        if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
            items.paths.emplace_back(path);
            items.files.emplace_back(path);
            g_free(path);
        } else {
            items.paths.emplace_back(*uri);
        }
    }
    g_strfreev(uris);
    return items;
}

// Hands a task from a worker thread to the main loop, which runs it once.
void postToMainLoop(std::function<void()> task) {
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) noexcept -> gboolean {
            try {
                (*static_cast<std::function<void()>*>(data))();
            } catch (const std::exception& exception) {
                std::fprintf(stderr, "digest event failed: %s\n", exception.what());
            }
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(task)),
        [](gpointer data) noexcept { delete static_cast<std::function<void()>*>(data); });
}

nlohmann::json pathList(const std::vector<std::string>& paths) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& path : paths) list.push_back(path);
    return list;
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
    m_chosenFiles.reset();
    m_renderProcess.reset();
    m_lockdown.reset();
    // Its runs deliver through the view, so they end first.
    m_digests.reset();
    m_channel.reset();
    if (m_view != nullptr) {
        g_signal_handlers_disconnect_by_data(m_view, this);
        g_object_unref(m_view);
    }
    if (m_context != nullptr) g_object_unref(m_context);
}

std::expected<void, Error> WebViewHost::setUp(GtkWindow* window, const AppSettings& settings,
                                              const WindowSettings& windowSettings,
                                              const shell::Builder& builder) {
    m_window = window;
    const std::string appBaseUrl = std::string(kSchemeName) + "://" + std::string(kLocalHostName);
    // On this platform the page runs under the app scheme itself, so origin and base URL agree.
    m_requests = PageRequests{&settings.assets, &settings.security, appBaseUrl, appBaseUrl};
    m_allowedPrefix = appBaseUrl + "/";
    m_startUri =
        windowSettings.url == "index.html" ? m_allowedPrefix : m_allowedPrefix + windowSettings.url;

    // Profile folder, then the context whose data and cache live there.
    auto profile = ensureProfileFolder(settings.identifier);
    if (!profile) return std::unexpected(profile.error());
    const std::string data = dataFolder(*profile, "data");
    const std::string cache = dataFolder(*profile, "cache");
    WebKitWebsiteDataManager* dataManager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    m_context = webkit_web_context_new_with_website_data_manager(dataManager);
    g_object_unref(dataManager);
    webkit_web_context_set_cache_model(m_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    const auto languages = preferredLanguages();
    std::vector<const gchar*> languageNames;
    for (const auto& language : languages) languageNames.push_back(language.c_str());
    languageNames.push_back(nullptr);
    webkit_web_context_set_preferred_languages(m_context, languageNames.data());
    // additionalBrowserArgs has no counterpart here: WebKit's processes take no command line.
    refuseDownloads(m_context);

    // Settings: no developer tools, the view's own user agent unless one is set. WebKitGTK has no
    // status bar, so there is nothing to switch off for it.
    WebKitSettings* webSettings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(webSettings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(webSettings, FALSE);
    if (windowSettings.userAgent) {
        webkit_settings_set_user_agent(webSettings, windowSettings.userAgent->c_str());
    }

    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    m_view =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context, "settings",
                                     webSettings, "user-content-manager", manager, nullptr));
    g_object_ref_sink(m_view);
    g_object_unref(webSettings);
    g_object_unref(manager);
    if (windowSettings.transparent) {
        const GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(m_view, &clear);
    }

    guardInput(m_view);
    showScriptDialogsOnWindow(m_view);

    // The page channel, and the dispatch behind it.
    const auto& hooks = builder.automationHooks();
    m_openExternalOverride = hooks.openExternal;
    std::vector<std::string> labels;
    for (const auto& each : settings.windows) labels.push_back(each.label);
    auto channel = PageChannel::open(
        m_view,
        PageChannel::Options{
            .allowedPrefix = m_allowedPrefix,
            .windowLabels = labels,
            .currentLabel = windowSettings.label,
            .handler = builder.commandHandler(),
            .openScope = settings.openScope,
            .services = shell::ShellServices{
                .evaluate = {},
                .openExternal = [this](const std::string& target) { openExternal(target); },
                .startWindowDrag =
                    [this]() {
                        GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
                        gint x = 0, y = 0;
                        gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
                        gtk_window_begin_move_drag(m_window, 1, x, y, GDK_CURRENT_TIME);
                    },
                .pageInitialized =
                    [this, hook = hooks.pageInitialized](const std::string& url) {
                        // A fresh document knows nothing of earlier runs.
                        m_digests->cancelAll();
                        m_renderProcess->pageLoaded();
                        startUpFinished();
                        if (hook) hook(url);
                    },
                .cancelDigest = [this](std::uint64_t run) { m_digests->cancel(run); },
            },
        });
    if (!channel) return std::unexpected(channel.error());
    m_channel = std::move(*channel);
    m_digests = std::make_unique<shell::DigestCoordinator>(shell::DigestCoordinator::Services{
        .postToWindowThread = postToMainLoop,
        .deliver = [this](std::string_view event,
                          const nlohmann::json& payload) { deliver(event, payload); },
    });

    // The app scheme, and the lockdown of every other one.
    servePageRequests(m_context, &m_requests);
    if (auto filtered = installRequestFilter(webkit_web_view_get_user_content_manager(m_view),
                                             dataFolder(*profile, "content-filters"));
        !filtered) {
        return std::unexpected(filtered.error());
    }
    m_lockdown =
        std::make_unique<Lockdown>(m_view, shell::NavigationRule(appBaseUrl, settings.openScope),
                                   [this](const std::string& target) { openExternal(target); });
    m_renderProcess = std::make_unique<RenderProcess>(
        m_view, [this]() { navigate(); },
        [this](Error error) {
            if (m_onStartFailure) m_onStartFailure(std::move(error));
        });

    // What the user hands the page: a chosen file, or files dropped on the window.
    auto chosen = [this](const std::string& path) {
        m_digests->start(path, shell::DigestSource::Chooser);
    };
    m_chosenFiles = std::make_unique<ChosenFiles>(
        m_view, m_window,
        ChosenFiles::Listeners{
            .chooseFiles = hooks.chooseFiles,
            .chosen = hooks.digestChosenFiles ? std::function(chosen) : nullptr,
            .unreadable = [this]() { m_channel->deliver(shell::kFileUnreadableEvent, nullptr); },
        });

    if (windowSettings.fileDropEnabled) takeOverDrops();
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(m_view));
    gtk_widget_show(GTK_WIDGET(m_view));
    gtk_widget_grab_focus(GTK_WIDGET(m_view));
    return {};
}

void WebViewHost::navigate() { webkit_web_view_load_uri(m_view, m_startUri.c_str()); }

void WebViewHost::openExternal(const std::string& target) {
    if (m_openExternalOverride) {
        m_openExternalOverride(target);
        return;
    }
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(target.c_str(), nullptr, &error)) {
        std::fprintf(stderr, "cannot open %s: %s\n", target.c_str(), error->message);
        g_error_free(error);
    }
}

void WebViewHost::deliver(std::string_view event, const nlohmann::json& payload) {
    m_channel->deliver(event, payload);
}

void WebViewHost::takeOverDrops() {
    GtkWidget* widget = GTK_WIDGET(m_view);
    static const GtkTargetEntry kUriList{const_cast<gchar*>("text/uri-list"), 0, 0};
    gtk_drag_dest_set(widget, static_cast<GtkDestDefaults>(0), &kUriList, 1, GDK_ACTION_COPY);
    g_signal_connect(widget, "drag-motion", G_CALLBACK(dragMotionCb), this);
    g_signal_connect(widget, "drag-leave", G_CALLBACK(dragLeaveCb), this);
    g_signal_connect(widget, "drag-drop", G_CALLBACK(dragDropCb), this);
    g_signal_connect(widget, "drag-data-received", G_CALLBACK(dragDataReceivedCb), this);
}

gboolean WebViewHost::dragMotionCb(GtkWidget* widget, GdkDragContext* context, gint, gint,
                                   guint time, gpointer data) noexcept {
    auto* host = static_cast<WebViewHost*>(data);
    if (!hasUriList(widget, context)) {
        gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
        return TRUE;
    }
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    if (!host->m_dragHovering && !host->m_dragRequested) {
        host->m_dragRequested = true;
        host->m_dragDropping = false;
        gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
    }
    return TRUE;
}

void WebViewHost::dragLeaveCb(GtkWidget* widget, GdkDragContext*, guint, gpointer data) noexcept {
    auto* host = static_cast<WebViewHost*>(data);
    g_signal_stop_emission_by_name(widget, "drag-leave");
    // GTK also sends a leave right before a drop, so the cancel waits until the drop had its turn.
    g_idle_add(
        [](gpointer data) -> gboolean {
            auto* host = static_cast<WebViewHost*>(data);
            if (host->m_dragHovering && !host->m_dragDropping) {
                host->deliver(shell::kFileDropCancelledEvent, nullptr);
            }
            if (!host->m_dragDropping) {
                host->m_dragHovering = false;
                host->m_dragRequested = false;
            }
            return G_SOURCE_REMOVE;
        },
        host);
}

gboolean WebViewHost::dragDropCb(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time,
                                 gpointer data) noexcept {
    auto* host = static_cast<WebViewHost*>(data);
    if (!hasUriList(widget, context)) {
        gtk_drag_finish(context, FALSE, FALSE, time);
        return TRUE;
    }
    host->m_dragDropping = true;
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
    return TRUE;
}

void WebViewHost::dragDataReceivedCb(GtkWidget* widget, GdkDragContext* context, gint, gint,
                                     GtkSelectionData* selection, guint, guint time,
                                     gpointer data) noexcept {
    auto* host = static_cast<WebViewHost*>(data);
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    const auto items = droppedItems(selection);
    if (host->m_dragDropping) {
        gtk_drag_finish(context, !items.paths.empty(), FALSE, time);
        host->m_dragDropping = false;
        host->m_dragHovering = false;
        host->m_dragRequested = false;
        host->deliver(shell::kFileDropEvent, pathList(items.paths));
        try {
            // Dropped files become a choice, which the page then accepts or refuses.
            host->m_digests->offerDrop(items.files);
        } catch (const std::exception& exception) {
            std::fprintf(stderr, "cannot take the drop: %s\n", exception.what());
        }
        return;
    }
    host->m_dragHovering = true;
    host->deliver(shell::kFileDropHoverEvent, pathList(items.paths));
}

}  // namespace parvola::gtk
