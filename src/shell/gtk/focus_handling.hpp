#pragma once

#include <functional>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace parvola::gtk {

// Keeps the keyboard focus on the web view whenever the window is active, and tells the page each
// time the view gets the focus back (the window activated, the host's dialog closed): WebKitGTK
// then reports only its own unnamed view to screen readers, never the page's focused control, so
// the page has to say it again.
class KeyboardFocus {
public:
    KeyboardFocus(GtkWindow* window, WebKitWebView* view, std::function<void()> returned);
    ~KeyboardFocus();
    KeyboardFocus(const KeyboardFocus&) = delete;
    KeyboardFocus& operator=(const KeyboardFocus&) = delete;

    // Gives the focus back to the view, after the host's own dialog closed.
    void giveBack();

private:
    static void activeCb(GObject*, GParamSpec*, gpointer self) noexcept;
    static gboolean focusInCb(GtkWidget*, GdkEvent*, gpointer self) noexcept;
    static gboolean returnedCb(gpointer self) noexcept;

    GtkWindow* m_window;
    WebKitWebView* m_view;
    std::function<void()> m_returned;
    guint m_pending = 0;
};

}  // namespace parvola::gtk
