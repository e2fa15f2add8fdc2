/*
 * Installs handlers on a web view that stop the developer tools' keys, zoom keys, Ctrl with the
 * wheel and touchpad pinches before WebKit acts on them, put any zoom change back to 1.0, and
 * remove the inspect item from the context menu. Each event handler returns TRUE to stop the event
 * and FALSE to let it through. guardInput connects all five handlers without user data, so they
 * share no state.
 */
#include "shell/gtk/input_guard.hpp"

#include <vector>

#include <gdk/gdkkeysyms.h>

namespace parvola::gtk {
namespace {

gboolean keyPressCb(GtkWidget*, GdkEventKey* event, gpointer) noexcept {
    const auto modifiers = event->state & gtk_accelerator_get_default_mod_mask();
    const bool control = (modifiers & GDK_CONTROL_MASK) != 0;
    const bool shift = (modifiers & GDK_SHIFT_MASK) != 0;
    const guint key = gdk_keyval_to_lower(event->keyval);
    if (key == GDK_KEY_F12) return TRUE;  // developer tools
    if (control && shift && (key == GDK_KEY_i || key == GDK_KEY_j || key == GDK_KEY_c)) return TRUE;
    if (control) {
        switch (key) {
            case GDK_KEY_plus:
            case GDK_KEY_equal:
            case GDK_KEY_minus:
            case GDK_KEY_underscore:
            case GDK_KEY_0:
            case GDK_KEY_KP_Add:
            case GDK_KEY_KP_Subtract:
            case GDK_KEY_KP_0:
                return TRUE;  // zoom
            default:
                break;
        }
    }
    return FALSE;
}

gboolean scrollCb(GtkWidget*, GdkEventScroll* event, gpointer) noexcept {
    return (event->state & GDK_CONTROL_MASK) != 0 ? TRUE : FALSE;
}

// Touchpad pinches are the only pinch gesture GTK 3 lets a widget intercept before WebKit's own
// gesture controller sees it.
gboolean gestureEventCb(GtkWidget*, GdkEvent* event, gpointer) noexcept {
    return event->type == GDK_TOUCHPAD_PINCH ? TRUE : FALSE;
}

void zoomLevelCb(WebKitWebView* view, GParamSpec*, gpointer) noexcept {
    // Setting the level fires this notify again, but the level is then 1.0, so the handler does
    // not loop.
    if (webkit_web_view_get_zoom_level(view) != 1.0) webkit_web_view_set_zoom_level(view, 1.0);
}

gboolean contextMenuCb(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                       gpointer) noexcept {
    GList* items = webkit_context_menu_get_items(menu);
    // Matching items are collected first and removed only after the walk, so the list being walked
    // is not changed under the loop.
    std::vector<WebKitContextMenuItem*> inspect;
    for (GList* item = items; item != nullptr; item = item->next) {
        auto* menuItem = static_cast<WebKitContextMenuItem*>(item->data);
        if (webkit_context_menu_item_get_stock_action(menuItem) ==
            WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT) {
            inspect.push_back(menuItem);
        }
    }
    for (auto* item : inspect) webkit_context_menu_remove(menu, item);
    // FALSE lets WebKit go on to show the menu, now without the inspect items.
    return FALSE;
}

}  // namespace

void guardInput(WebKitWebView* view) {
    g_signal_connect(view, "key-press-event", G_CALLBACK(keyPressCb), nullptr);
    g_signal_connect(view, "scroll-event", G_CALLBACK(scrollCb), nullptr);
    g_signal_connect(view, "event", G_CALLBACK(gestureEventCb), nullptr);
    g_signal_connect(view, "notify::zoom-level", G_CALLBACK(zoomLevelCb), nullptr);
    g_signal_connect(view, "context-menu", G_CALLBACK(contextMenuCb), nullptr);
}

}  // namespace parvola::gtk
