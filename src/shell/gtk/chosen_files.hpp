#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace parvola::gtk {

// Answers the page's file chooser with GTK's own dialog (a desktop portal where there is one) and
// hands WebKit the chosen files only once each is checked and settled. What becomes of a chosen
// file is the listeners' business: chosen hears of a single checked file just before the page
// gets it, unreadable of a choice the page must not get.
class ChosenFiles {
public:
    struct Listeners {
        // Asked first for each choice: the paths to answer with (empty cancels), or nothing to
        // let the user pick in the dialog. Unset: always the dialog.
        std::function<std::optional<std::vector<std::string>>()> chooseFiles;
        // Unset: nobody wants to hear of chosen files.
        std::function<void(const std::string& path)> chosen;
        std::function<void()> unreadable;
    };

    ChosenFiles(WebKitWebView* view, GtkWindow* parent, Listeners listeners);
    // Closes a dialog still open and cancels a choice still waiting.
    ~ChosenFiles();
    ChosenFiles(const ChosenFiles&) = delete;
    ChosenFiles& operator=(const ChosenFiles&) = delete;

private:
    void openFileChooser(WebKitFileChooserRequest* request);
    void showFileChooser(GtkFileFilter* filter);
    void closeFileChooser();
    void answerFileChooser(WebKitFileChooserRequest* request, const std::vector<std::string>& paths,
                           int settleRound = 0);

    static gboolean runFileChooserCb(WebKitWebView*, WebKitFileChooserRequest*, gpointer) noexcept;
    static void fileChooserAcceptCb(GObject*, GAsyncResult*, gpointer) noexcept;
    static void fileChooserResponseCb(GtkNativeDialog*, gint, gpointer) noexcept;

    WebKitWebView* m_view;
    GtkWindow* m_window;
    Listeners m_listeners;

    // The request of the page's file chooser being answered, and the dialog open for it.
    WebKitFileChooserRequest* m_fileChooserRequest = nullptr;
    GtkFileChooserNative* m_fileChooser = nullptr;
    // Stops a read of the page's accept list that is still under way when the room goes.
    GCancellable* m_fileChooserCancellable = nullptr;
    // A choice whose file changed within the current second, waiting for the next one.
    std::vector<std::string> m_settlingPaths;
    int m_settleRound = 0;
    guint m_settleTimer = 0;
};

}  // namespace parvola::gtk
