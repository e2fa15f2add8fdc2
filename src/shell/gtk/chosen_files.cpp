#include "shell/gtk/chosen_files.hpp"

#include <cstdio>
#include <utility>

#include "shell/gtk/chosen_file.hpp"

namespace parvola::gtk {

ChosenFiles::ChosenFiles(WebKitWebView* view, GtkWindow* parent, Listeners listeners)
    : m_view(view), m_window(parent), m_listeners(std::move(listeners)) {
    g_signal_connect(m_view, "run-file-chooser", G_CALLBACK(runFileChooserCb), this);
}

ChosenFiles::~ChosenFiles() {
    g_signal_handlers_disconnect_by_data(m_view, this);
    closeFileChooser();
}

// WebKit's own chooser would hand the page a percent-decoded path, which can name another file or
// none (a file named "a%20b.pdf" becomes "a b.pdf"), so the host asks GTK itself and passes its
// names on through answerFileChooser.
gboolean ChosenFiles::runFileChooserCb(WebKitWebView*, WebKitFileChooserRequest* request,
                                       gpointer data) noexcept {
    auto* room = static_cast<ChosenFiles*>(data);
    if (room->m_fileChooserRequest != nullptr) {
        // One choice at a time: the dialog is modal, and a second request can only come from
        // script.
        webkit_file_chooser_request_cancel(request);
        return TRUE;
    }
    if (room->m_listeners.chooseFiles) {
        if (auto paths = room->m_listeners.chooseFiles()) {
            room->answerFileChooser(request, *paths);
            return TRUE;
        }
    }
    room->openFileChooser(request);
    return TRUE;
}

void ChosenFiles::openFileChooser(WebKitFileChooserRequest* request) {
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

void ChosenFiles::fileChooserAcceptCb(GObject* source, GAsyncResult* result,
                                      gpointer data) noexcept {
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    const bool roomGone =
        error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    std::string accept;
    if (value != nullptr && jsc_value_is_string(value)) {
        gchar* text = jsc_value_to_string(value);
        accept = text;
        g_free(text);
    }
    if (value != nullptr) g_object_unref(value);
    if (error != nullptr) g_error_free(error);
    if (roomGone) return;

    auto* room = static_cast<ChosenFiles*>(data);
    if (room->m_fileChooserRequest == nullptr) return;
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
    room->showFileChooser(filter);
    if (filter != nullptr) g_object_unref(filter);
}

void ChosenFiles::showFileChooser(GtkFileFilter* filter) {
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

void ChosenFiles::fileChooserResponseCb(GtkNativeDialog* dialog, gint response,
                                        gpointer data) noexcept {
    auto* room = static_cast<ChosenFiles*>(data);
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
    WebKitFileChooserRequest* request = std::exchange(room->m_fileChooserRequest, nullptr);
    g_signal_handlers_disconnect_by_data(dialog, room);
    // The dialog is still emitting this signal, so its last reference goes once that is over.
    g_idle_add(
        [](gpointer chooser) -> gboolean {
            g_object_unref(chooser);
            return G_SOURCE_REMOVE;
        },
        std::exchange(room->m_fileChooser, nullptr));
    room->answerFileChooser(request, paths);
    g_object_unref(request);
}

void ChosenFiles::closeFileChooser() {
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
void ChosenFiles::answerFileChooser(WebKitFileChooserRequest* request,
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
            if (m_listeners.unreadable) m_listeners.unreadable();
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
            if (m_listeners.unreadable) m_listeners.unreadable();
            return;
        }
        m_fileChooserRequest = WEBKIT_FILE_CHOOSER_REQUEST(g_object_ref(request));
        m_settlingPaths = paths;
        m_settleRound = settleRound + 1;
        const auto intoSecond = static_cast<guint>((g_get_real_time() % G_USEC_PER_SEC) / 1000);
        m_settleTimer = g_timeout_add(
            1000 - intoSecond + 20,
            [](gpointer data) -> gboolean {
                auto* room = static_cast<ChosenFiles*>(data);
                room->m_settleTimer = 0;
                WebKitFileChooserRequest* waiting =
                    std::exchange(room->m_fileChooserRequest, nullptr);
                const auto waitingPaths = std::exchange(room->m_settlingPaths, {});
                room->answerFileChooser(waiting, waitingPaths, room->m_settleRound);
                g_object_unref(waiting);
                return G_SOURCE_REMOVE;
            },
            this);
        return;
    }
    // Whoever listens hears of the one chosen file before the page sees it (the host digests it
    // and the page takes that result instead of reading the file again).
    if (paths.size() == 1 && m_listeners.chosen) {
        try {
            m_listeners.chosen(paths.front());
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

}  // namespace parvola::gtk
