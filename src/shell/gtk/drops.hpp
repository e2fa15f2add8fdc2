#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/rules/drop_rule.hpp"
#include "shell/session/page_session.hpp"

namespace parvola::gtk {

// The items of a dragged text/uri-list, read from its bytes: one a line, white space around each
// trimmed, blank lines and comments left out. An item with a NUL inside is no URI and is left out
// whole, rather than read as the shorter one before the NUL.
std::vector<std::string> uriListItems(std::string_view list);

// What one item is: a file: URI of this machine (without a host, or with "localhost") as its local
// path; anything else, a file of another host included, as the URI itself.
shell::DroppedItem droppedItem(const std::string& uri);

// Takes over files dragged onto the view, so that WebKit never opens them: the drag's phases and
// the local files of a drop go to the session, which judges their names as every hand-over's.
class Drops {
public:
    Drops(WebKitWebView* view, shell::PageSession& session);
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
    shell::PageSession& m_session;
    guint m_leaveIdle = 0;
    // State of the drag currently over the view.
    bool m_hovering = false;
    bool m_dropping = false;
    bool m_requested = false;
};

}  // namespace parvola::gtk
