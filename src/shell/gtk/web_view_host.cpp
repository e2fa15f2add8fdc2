#include "shell/gtk/web_view_host.hpp"

#include <cstdio>
#include <filesystem>
#include <set>
#include <utility>

#include "core/serve.hpp"
#include "shell/gtk/chosen_file.hpp"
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
    closeFileChooser();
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
    m_chooseFilesOverride = hooks.chooseFiles;
    m_digestChosenFiles = hooks.digestChosenFiles;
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
    g_signal_connect(m_view, "run-file-chooser", G_CALLBACK(runFileChooserCb), this);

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

// WebKit's own chooser would hand the page a percent-decoded path, which can name another file or
// none (a file named "a%20b.pdf" becomes "a b.pdf"), so the host asks GTK itself and passes its
// names on through answerFileChooser.
gboolean WebViewHost::runFileChooserCb(WebKitWebView*, WebKitFileChooserRequest* request,
                                       gpointer data) noexcept {
    auto* host = static_cast<WebViewHost*>(data);
    if (host->m_fileChooserRequest != nullptr) {
        // One choice at a time: the dialog is modal, and a second request can only come from
        // script.
        webkit_file_chooser_request_cancel(request);
        return TRUE;
    }
    if (host->m_chooseFilesOverride) {
        if (auto paths = host->m_chooseFilesOverride()) {
            host->answerFileChooser(request, *paths);
            return TRUE;
        }
    }
    host->openFileChooser(request);
    return TRUE;
}

void WebViewHost::openFileChooser(WebKitFileChooserRequest* request) {
    m_fileChooserRequest = WEBKIT_FILE_CHOOSER_REQUEST(g_object_ref(request));
    if (GtkFileFilter* filter = webkit_file_chooser_request_get_mime_types_filter(request)) {
        showFileChooser(filter);
        return;
    }
    // WebKit passes on no filter for an accept list of extensions, so the page's one file input
    // is asked for it.
    constexpr const char* kAcceptScript =
        "(() => { const inputs = document.querySelectorAll('input[type=file]');"
        " return inputs.length === 1 ? inputs[0].accept : '' })()";
    if (m_fileChooserCancellable == nullptr) m_fileChooserCancellable = g_cancellable_new();
    webkit_web_view_evaluate_javascript(m_view, kAcceptScript, -1, nullptr, nullptr,
                                        m_fileChooserCancellable, fileChooserAcceptCb, this);
}

void WebViewHost::fileChooserAcceptCb(GObject* source, GAsyncResult* result,
                                      gpointer data) noexcept {
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    const bool hostGone =
        error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    std::string accept;
    if (value != nullptr && jsc_value_is_string(value)) {
        gchar* text = jsc_value_to_string(value);
        accept = text;
        g_free(text);
    }
    if (value != nullptr) g_object_unref(value);
    if (error != nullptr) g_error_free(error);
    if (hostGone) return;

    auto* host = static_cast<WebViewHost*>(data);
    if (host->m_fileChooserRequest == nullptr) return;
    const auto parsed = parseAccept(accept);
    GtkFileFilter* filter = nullptr;
    if (!parsed.patterns.empty() || !parsed.mimeTypes.empty()) {
        filter = GTK_FILE_FILTER(g_object_ref_sink(gtk_file_filter_new()));
        std::string name;
        for (const auto& pattern : parsed.patterns) {
            gtk_file_filter_add_pattern(filter, pattern.c_str());
            name += (name.empty() ? "" : ", ") + pattern;
        }
        for (const auto& type : parsed.mimeTypes) {
            gtk_file_filter_add_mime_type(filter, type.c_str());
            name += (name.empty() ? "" : ", ") + type;
        }
        gtk_file_filter_set_name(filter, name.c_str());
    }
    host->showFileChooser(filter);
    if (filter != nullptr) g_object_unref(filter);
}

void WebViewHost::showFileChooser(GtkFileFilter* filter) {
    // A native chooser, so that desktop portals work; without one GTK shows its own dialog.
    m_fileChooser = gtk_file_chooser_native_new("請選擇文件", m_window,
                                                GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(m_fileChooser);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(m_fileChooser), TRUE);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_file_chooser_set_select_multiple(
        chooser, webkit_file_chooser_request_get_select_multiple(m_fileChooserRequest));
    if (filter != nullptr) {
        gtk_file_chooser_add_filter(chooser, filter);
        gtk_file_chooser_set_filter(chooser, filter);
    }
    g_signal_connect(m_fileChooser, "response", G_CALLBACK(fileChooserResponseCb), this);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(m_fileChooser));
}

void WebViewHost::fileChooserResponseCb(GtkNativeDialog* dialog, gint response,
                                        gpointer data) noexcept {
    auto* host = static_cast<WebViewHost*>(data);
    std::vector<std::string> paths;
    if (response == GTK_RESPONSE_ACCEPT) {
        GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
        for (GSList* name = names; name != nullptr; name = name->next) {
            paths.emplace_back(static_cast<const char*>(name->data));
        }
        g_slist_free_full(names, g_free);
        // An accepted choice without a local name (a remote location) is not readable here.
        if (paths.empty()) paths.emplace_back();
    }
    WebKitFileChooserRequest* request = std::exchange(host->m_fileChooserRequest, nullptr);
    g_signal_handlers_disconnect_by_data(dialog, host);
    // The dialog is still emitting this signal, so its last reference goes once that is over.
    g_idle_add(
        [](gpointer chooser) -> gboolean {
            g_object_unref(chooser);
            return G_SOURCE_REMOVE;
        },
        std::exchange(host->m_fileChooser, nullptr));
    host->answerFileChooser(request, paths);
    g_object_unref(request);
}

void WebViewHost::closeFileChooser() {
    if (m_settleTimer != 0) g_source_remove(std::exchange(m_settleTimer, 0));
    if (m_fileChooserCancellable != nullptr) {
        g_cancellable_cancel(m_fileChooserCancellable);
        g_object_unref(std::exchange(m_fileChooserCancellable, nullptr));
    }
    if (m_fileChooser != nullptr) {
        g_signal_handlers_disconnect_by_data(m_fileChooser, this);
        gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(m_fileChooser));
        g_object_unref(std::exchange(m_fileChooser, nullptr));
    }
    if (m_fileChooserRequest != nullptr) {
        webkit_file_chooser_request_cancel(m_fileChooserRequest);
        g_object_unref(std::exchange(m_fileChooserRequest, nullptr));
    }
}

// Every chosen file passes here on its way to the page, whether the dialog or a test picked it:
// WebKit gets GTK's own names (escaped so that WebKit's decoding gives them back), and a file
// that cannot be read as a plain file never reaches the page as one; the page is told instead, so
// that it can say so.
void WebViewHost::answerFileChooser(WebKitFileChooserRequest* request,
                                    const std::vector<std::string>& paths, int settleRound) {
    if (paths.empty()) {
        webkit_file_chooser_request_cancel(request);
        return;
    }
    const gint64 thisSecond = g_get_real_time() / G_USEC_PER_SEC;
    bool settled = true;
    for (const auto& path : paths) {
        const auto file = checkChosenFile(path);
        if (!file) {
            webkit_file_chooser_request_cancel(request);
            deliver(shell::kFileUnreadableEvent, nullptr);
            return;
        }
        if (file->modifiedSeconds == thisSecond) settled = false;
    }
    // WebKit notices a file that changes after it was chosen by its modification time in whole
    // seconds, so a change within the second of the last one would pass unseen and the page would
    // digest bytes of two versions. A file modified this second is handed over in the next one;
    // one that keeps changing is refused like an unreadable one.
    constexpr int kSettleRounds = 3;
    if (!settled) {
        if (settleRound >= kSettleRounds) {
            webkit_file_chooser_request_cancel(request);
            deliver(shell::kFileUnreadableEvent, nullptr);
            return;
        }
        m_fileChooserRequest = WEBKIT_FILE_CHOOSER_REQUEST(g_object_ref(request));
        m_settlingPaths = paths;
        m_settleRound = settleRound + 1;
        const auto intoSecond = static_cast<guint>((g_get_real_time() % G_USEC_PER_SEC) / 1000);
        m_settleTimer = g_timeout_add(
            1000 - intoSecond + 20,
            [](gpointer data) -> gboolean {
                auto* host = static_cast<WebViewHost*>(data);
                host->m_settleTimer = 0;
                WebKitFileChooserRequest* waiting =
                    std::exchange(host->m_fileChooserRequest, nullptr);
                const auto waitingPaths = std::exchange(host->m_settlingPaths, {});
                host->answerFileChooser(waiting, waitingPaths, host->m_settleRound);
                g_object_unref(waiting);
                return G_SOURCE_REMOVE;
            },
            this);
        return;
    }
    // The host digests the one chosen file itself; the page hears of the run before it sees the
    // file, so it can take the host's result instead of reading the file again.
    if (paths.size() == 1 && m_digestChosenFiles) {
        try {
            m_digests->start(paths.front(), shell::DigestSource::Chooser);
        } catch (const std::exception& exception) {
            std::fprintf(stderr, "cannot digest the chosen file: %s\n", exception.what());
        }
    }
    std::vector<std::string> escaped;
    for (const auto& path : paths) escaped.push_back(fileChooserPath(path));
    std::vector<const gchar*> names;
    for (const auto& path : escaped) names.push_back(path.c_str());
    names.push_back(nullptr);
    webkit_file_chooser_request_select_files(request, names.data());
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
