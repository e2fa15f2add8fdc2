#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/rules/accept_filter.hpp"

namespace parvola::gtk {

// The system's dialog for one file to open or to save, modal on the window: a
// GtkFileChooserNative, so that desktop portals work (without one GTK shows its own dialog). Each
// show() or save() is answered once, with the local path the user picked or with nothing; what
// becomes of the path is the caller's.
class FileDialog {
public:
    using Answer = std::function<void(std::optional<std::filesystem::path>)>;

    explicit FileDialog(GtkWindow* parent);
    // Closes a dialog that is still open; its answer never comes.
    ~FileDialog();
    FileDialog(const FileDialog&) = delete;
    FileDialog& operator=(const FileDialog&) = delete;

    // A second show() while the dialog is open is answered with nothing at once.
    void show(const shell::AcceptFilter& filter, Answer answer);
    // The same for a file to save, proposing suggestedName in folder (when given and still there)
    // and asking before replacing a file.
    void save(const std::string& suggestedName, const std::optional<std::filesystem::path>& folder,
              Answer answer);
    bool isOpen() const { return m_dialog != nullptr; }

private:
    static void responseCb(GtkNativeDialog* dialog, gint response, gpointer data) noexcept;
    // Answers nothing at once when a dialog is open; true when it did.
    bool answeredWithoutDialog(Answer& answer);
    void open(GtkFileChooserNative* dialog, Answer answer);
    void close();

    GtkWindow* m_parent;
    GtkFileChooserNative* m_dialog = nullptr;
    Answer m_answer;
};

// The page chooses files through the host's dialog only: a file chooser that WebKit itself is
// asked for is cancelled, so no path ever reaches the page through it.
void refuseWebKitFileChoosers(WebKitWebView* view);

}  // namespace parvola::gtk
