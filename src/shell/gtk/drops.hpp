#pragma once

#include <functional>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/drop_rule.hpp"

namespace parvola::gtk {

// What one item of a dragged text/uri-list is: a local file (a file: URI of this machine) as its
// path, anything else as the URI itself.
shell::DroppedItem droppedItem(const char* uri);

// Takes over files dragged onto the view, so that WebKit never opens them: the drag's phases reach
// drag as the page's events, and the local files of a drop reach offer. What becomes of them is
// the listeners' business.
class Drops {
public:
    struct Listeners {
        std::function<void(shell::DragPhase phase, const std::vector<std::string>& shown)> drag;
        std::function<void(const std::vector<std::string>& files)> offer;
    };

    Drops(WebKitWebView* view, Listeners listeners);
    ~Drops();
    Drops(const Drops&) = delete;
    Drops& operator=(const Drops&) = delete;

private:
    static gboolean dragMotionCb(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer) noexcept;
    static void dragLeaveCb(GtkWidget*, GdkDragContext*, guint, gpointer) noexcept;
    static gboolean dragDropCb(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer) noexcept;
    static void dragDataReceivedCb(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData*,
                                   guint, guint, gpointer) noexcept;
    static gboolean leaveIdleCb(gpointer) noexcept;

    WebKitWebView* m_view;
    Listeners m_listeners;
    guint m_leaveIdle = 0;
    // State of the drag currently over the view.
    bool m_hovering = false;
    bool m_dropping = false;
    bool m_requested = false;
};

}  // namespace parvola::gtk
