/*
 * Shows one modal GtkFileChooserNative at a time for opening or saving, and cancels every file
 * chooser WebKit itself asks for. show and save build the dialog, then open records it and its
 * answer and connects responseCb; responseCb reads the local file name, releases the dialog after
 * its emission through an idle, and calls the answer last. A non-null m_dialog marks a dialog in
 * progress; while it is set, further requests are answered with nothing at once. close tears down
 * a dialog still open without answering.
 */
#include "shell/gtk/chosen_files.hpp"

#include <cstdio>
#include <exception>
#include <utility>

namespace parvola::gtk {
namespace {

constexpr const char* kDialogTitle = "請選擇文件";
constexpr const char* kSaveDialogTitle = "保存記錄";

// Returns null when the filter names nothing, so the dialog then lists every file. The new
// filter's floating reference is sunk, leaving the caller one reference to drop. Its name starts
// from accept.label(), with each MIME type appended after ", ".
GtkFileFilter* makeFilter(const shell::AcceptFilter& accept) {
    if (accept.patterns.empty() && accept.mimeTypes.empty()) return nullptr;
    GtkFileFilter* filter = GTK_FILE_FILTER(g_object_ref_sink(gtk_file_filter_new()));
    std::string name = accept.label();
    for (const auto& pattern : accept.patterns)
        gtk_file_filter_add_pattern(filter, pattern.c_str());
    for (const auto& type : accept.mimeTypes) {
        gtk_file_filter_add_mime_type(filter, type.c_str());
        name += (name.empty() ? "" : ", ") + type;
    }
    gtk_file_filter_set_name(filter, name.c_str());
    return filter;
}

// Exceptions from the answer are caught and logged here because it is called from responseCb,
// which is noexcept, where an escaping exception would end the program. Only std::exception is
// caught.
void answerSafely(const FileDialog::Answer& answer, std::optional<std::filesystem::path> path) {
    try {
        answer(std::move(path));
    } catch (const std::exception& exception) {
        std::fprintf(stderr, "cannot take the chosen file: %s\n", exception.what());
    }
}

// Returning TRUE marks the request as handled once it is cancelled.
gboolean cancelRequestCb(WebKitWebView*, WebKitFileChooserRequest* request, gpointer) noexcept {
    webkit_file_chooser_request_cancel(request);
    return TRUE;
}

}  // namespace

FileDialog::FileDialog(GtkWindow* parent) : m_parent(parent) {}

FileDialog::~FileDialog() { close(); }

// The answer is taken by reference and called with nothing; the open dialog and its own answer are
// left untouched.
bool FileDialog::answeredWithoutDialog(Answer& answer) {
    if (m_dialog == nullptr) return false;
    answerSafely(answer, std::nullopt);
    return true;
}

void FileDialog::show(const shell::AcceptFilter& filter, Answer answer) {
    if (answeredWithoutDialog(answer)) return;
    auto* dialog = gtk_file_chooser_native_new(kDialogTitle, m_parent, GTK_FILE_CHOOSER_ACTION_OPEN,
                                               nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, FALSE);
    if (GtkFileFilter* made = makeFilter(filter)) {
        gtk_file_chooser_add_filter(chooser, made);
        gtk_file_chooser_set_filter(chooser, made);
        // The chooser holds its own reference to the filter, so the one from makeFilter is dropped
        // here.
        g_object_unref(made);
    }
    open(dialog, std::move(answer));
}

void FileDialog::save(const std::string& suggestedName,
                      const std::optional<std::filesystem::path>& folder, Answer answer) {
    if (answeredWithoutDialog(answer)) return;
    auto* dialog = gtk_file_chooser_native_new(kSaveDialogTitle, m_parent,
                                               GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    // Beside the file, so that a record saved as proposed is checked where it lands; a folder
    // that went away leaves the dialog where it would open anyway.
    if (folder) gtk_file_chooser_set_current_folder(chooser, folder->c_str());
    if (!suggestedName.empty()) gtk_file_chooser_set_current_name(chooser, suggestedName.c_str());
    open(dialog, std::move(answer));
}

void FileDialog::open(GtkFileChooserNative* dialog, Answer answer) {
    m_dialog = dialog;
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(m_dialog), TRUE);
    // Local only, so that an accepted response has a local file name to read.
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(m_dialog), TRUE);
    m_answer = std::move(answer);
    // The handler is tied to this object and removed by pointer in responseCb and close; the
    // destructor's close keeps it from firing on a destroyed FileDialog.
    g_signal_connect(m_dialog, "response", G_CALLBACK(responseCb), this);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(m_dialog));
}

void FileDialog::responseCb(GtkNativeDialog* dialog, gint response, gpointer data) noexcept {
    auto* self = static_cast<FileDialog*>(data);
    std::optional<std::filesystem::path> path;
    // Any other response (cancel, closing the dialog) answers with nothing.
    if (response == GTK_RESPONSE_ACCEPT) {
        // A choice without a local name (a remote location) is nothing the host can read.
        if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            path = std::filesystem::path(name);
            g_free(name);
        }
    }
    // Disconnected so that no later signal from this dialog reaches self.
    g_signal_handlers_disconnect_by_data(dialog, self);
    // The dialog is still emitting this signal, so its last reference goes once that is over.
    g_idle_add(
        [](gpointer chooser) -> gboolean {
            g_object_unref(chooser);
            return G_SOURCE_REMOVE;
        },
        std::exchange(self->m_dialog, nullptr));
    // Last: the answer may show the dialog again or end the owner.
    answerSafely(std::exchange(self->m_answer, nullptr), std::move(path));
}

// The dialog is destroyed and its reference dropped; its answer is discarded uncalled.
void FileDialog::close() {
    if (m_dialog == nullptr) return;
    g_signal_handlers_disconnect_by_data(m_dialog, this);
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(m_dialog));
    g_object_unref(std::exchange(m_dialog, nullptr));
    m_answer = nullptr;
}

void refuseWebKitFileChoosers(WebKitWebView* view) {
    g_signal_connect(view, "run-file-chooser", G_CALLBACK(cancelRequestCb), nullptr);
}

}  // namespace parvola::gtk
