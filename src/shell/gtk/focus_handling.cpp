#include "shell/gtk/focus_handling.hpp"

#include <cstdio>
#include <exception>
#include <utility>

namespace parvola::gtk {

KeyboardFocus::KeyboardFocus(GtkWindow* window, WebKitWebView* view, std::function<void()> returned)
    : m_window(GTK_WINDOW(g_object_ref(window))), m_view(view), m_returned(std::move(returned)) {
    // Held, since the window is destroyed before the host that owns this ends.
    g_signal_connect(m_window, "notify::is-active", G_CALLBACK(activeCb), this);
    g_signal_connect(m_view, "focus-in-event", G_CALLBACK(focusInCb), this);
}

KeyboardFocus::~KeyboardFocus() {
    g_signal_handlers_disconnect_by_data(m_window, this);
    g_signal_handlers_disconnect_by_data(m_view, this);
    g_object_unref(m_window);
    if (m_pending != 0) g_source_remove(m_pending);
}

void KeyboardFocus::giveBack() {
    if (gtk_window_is_active(m_window) && !gtk_widget_has_focus(GTK_WIDGET(m_view))) {
        gtk_widget_grab_focus(GTK_WIDGET(m_view));
    }
}

void KeyboardFocus::activeCb(GObject*, GParamSpec*, gpointer self) noexcept {
    static_cast<KeyboardFocus*>(self)->giveBack();
}

gboolean KeyboardFocus::focusInCb(GtkWidget*, GdkEvent*, gpointer data) noexcept {
    auto* self = static_cast<KeyboardFocus*>(data);
    // GTK tells screen readers of the view's focus from an idle callback of its own; the page's
    // word must come after that one, or the unnamed view is the last thing they hear.
    if (self->m_pending == 0) {
        self->m_pending = g_idle_add_full(G_PRIORITY_LOW, returnedCb, self, nullptr);
    }
    return FALSE;
}

gboolean KeyboardFocus::returnedCb(gpointer data) noexcept {
    auto* self = static_cast<KeyboardFocus*>(data);
    self->m_pending = 0;
    if (!gtk_widget_has_focus(GTK_WIDGET(self->m_view))) return G_SOURCE_REMOVE;
    try {
        self->m_returned();
    } catch (const std::exception& exception) {
        std::fprintf(stderr, "cannot tell the page of its focus: %s\n", exception.what());
    }
    return G_SOURCE_REMOVE;
}

}  // namespace parvola::gtk
