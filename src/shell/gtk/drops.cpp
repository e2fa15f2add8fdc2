/*
 * Takes text/uri-list drags on the web view in WebKit's place, reads each list into DroppedItems
 * and reports hover, cancel and drop to the session. drag-motion asks for the data once per drag
 * for a preview; drag-data-received then reports Hovered, or, once drag-drop has set m_dropping,
 * finishes the drop and hands its files on. drag-leave defers its cancel to an idle, since a leave
 * also comes just before a drop. The three flags together track the one drag over the view, and
 * the destructor removes a pending idle.
 */
#include "shell/gtk/drops.hpp"

#include <algorithm>
#include <filesystem>

namespace parvola::gtk {
namespace {

// With a null target list GTK uses the widget's own, which holds only text/uri-list, so GDK_NONE
// means the drag offers no URI list.
bool hasUriList(GtkWidget* widget, GdkDragContext* context) {
    return gtk_drag_dest_find_target(widget, context, nullptr) != GDK_NONE;
}

shell::Drop readSelection(GtkSelectionData* data) {
    gint length = 0;
    const guchar* bytes = gtk_selection_data_get_data_with_length(data, &length);
    // Missing or empty data gives an empty Drop.
    if (bytes == nullptr || length <= 0) return {};
    std::vector<shell::DroppedItem> items;
    const auto uris =
        uriListItems({reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length)});
    for (const auto& uri : uris) items.push_back(droppedItem(uri));
    return shell::readDrop(items);
}

bool isAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

}  // namespace

std::vector<std::string> uriListItems(std::string_view list) {
    // A source may send the terminator of its C string along; that ends no item early.
    while (!list.empty() && list.back() == '\0') list.remove_suffix(1);
    std::vector<std::string> items;
    while (!list.empty()) {
        const auto end = list.find('\n');
        std::string_view line = list.substr(0, end);
        list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
        while (!line.empty() && isAsciiSpace(line.front())) line.remove_prefix(1);
        while (!line.empty() && isAsciiSpace(line.back())) line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        if (line.find('\0') != std::string_view::npos) continue;
        items.emplace_back(line);
    }
    return items;
}

shell::DroppedItem droppedItem(const std::string& uri) {
    gchar* host = nullptr;
    gchar* path = g_filename_from_uri(uri.c_str(), &host, nullptr);
    // Another machine's file is not this machine's file of the same path.
    const bool local = path != nullptr && (host == nullptr || *host == '\0' ||
                                           g_ascii_strcasecmp(host, "localhost") == 0);
    shell::DroppedItem item{shell::DroppedItem::Kind::Other, uri};
    if (local) item = {shell::DroppedItem::Kind::LocalFile, path};
    g_free(path);
    g_free(host);
    return item;
}

Drops::Drops(WebKitWebView* view, shell::PageSession& session) : m_view(view), m_session(session) {
    GtkWidget* widget = GTK_WIDGET(m_view);
    static const GtkTargetEntry kUriList{const_cast<gchar*>("text/uri-list"), 0, 0};
    // With no default flags, GTK neither answers motions nor fetches data nor finishes drops, so
    // the handlers below call gdk_drag_status, gtk_drag_get_data and gtk_drag_finish themselves.
    gtk_drag_dest_set(widget, static_cast<GtkDestDefaults>(0), &kUriList, 1, GDK_ACTION_COPY);
    g_signal_connect(widget, "drag-motion", G_CALLBACK(dragMotionCb), this);
    g_signal_connect(widget, "drag-leave", G_CALLBACK(dragLeaveCb), this);
    g_signal_connect(widget, "drag-drop", G_CALLBACK(dragDropCb), this);
    g_signal_connect(widget, "drag-data-received", G_CALLBACK(dragDataReceivedCb), this);
}

// The idle is removed first so that leaveIdleCb never runs on a destroyed object.
Drops::~Drops() {
    if (m_leaveIdle != 0) g_source_remove(m_leaveIdle);
    g_signal_handlers_disconnect_by_data(m_view, this);
}

gboolean Drops::dragMotionCb(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time,
                             gpointer data) noexcept {
    auto* self = static_cast<Drops*>(data);
    // A drag without a URI list is answered with no action, so it cannot be dropped; TRUE keeps
    // the motion from going further.
    if (!hasUriList(widget, context)) {
        gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
        return TRUE;
    }
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    // The data is asked for only once per drag; m_dropping false marks its arrival as a hover
    // preview.
    if (!self->m_hovering && !self->m_requested) {
        self->m_requested = true;
        self->m_dropping = false;
        gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
    }
    return TRUE;
}

void Drops::dragLeaveCb(GtkWidget* widget, GdkDragContext*, guint, gpointer data) noexcept {
    auto* self = static_cast<Drops*>(data);
    // Stopped so that WebKit's own drag handling does not see the leave.
    g_signal_stop_emission_by_name(widget, "drag-leave");
    // GTK also sends a leave right before a drop, so the cancel waits until the drop had its turn.
    if (self->m_leaveIdle == 0) self->m_leaveIdle = g_idle_add(leaveIdleCb, self);
}

gboolean Drops::leaveIdleCb(gpointer data) noexcept {
    auto* self = static_cast<Drops*>(data);
    self->m_leaveIdle = 0;
    // A cancel is reported only for a drag that was reported as hovering; a drop begun since the
    // leave keeps every flag for dragDataReceivedCb.
    if (self->m_hovering && !self->m_dropping) {
        self->m_session.dragged(shell::DragPhase::Cancelled, {});
    }
    if (!self->m_dropping) {
        self->m_hovering = false;
        self->m_requested = false;
    }
    return G_SOURCE_REMOVE;
}

gboolean Drops::dragDropCb(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time,
                           gpointer data) noexcept {
    auto* self = static_cast<Drops*>(data);
    if (!hasUriList(widget, context)) {
        // A drop without a URI list is finished as failed.
        gtk_drag_finish(context, FALSE, FALSE, time);
        return TRUE;
    }
    // Makes the data about to arrive finish the drop instead of updating the hover.
    self->m_dropping = true;
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
    return TRUE;
}

void Drops::dragDataReceivedCb(GtkWidget* widget, GdkDragContext* context, gint, gint,
                               GtkSelectionData* selection, guint, guint time,
                               gpointer data) noexcept {
    auto* self = static_cast<Drops*>(data);
    // Stopped so that WebKit never receives the dropped data itself.
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    const auto drop = readSelection(selection);
    if (self->m_dropping) {
        // The drop counts as done only when it showed at least one item; the source is never asked
        // to delete anything.
        gtk_drag_finish(context, !drop.shown.empty(), FALSE, time);
        self->m_dropping = false;
        self->m_hovering = false;
        // All three flags are cleared so that the next drag asks for its data anew.
        self->m_requested = false;
        // Dropped files are judged like a choice, their names as the system gave them.
        self->m_session.dropReceived(
            drop.shown, std::vector<std::filesystem::path>(drop.files.begin(), drop.files.end()));
        return;
    }
    // A preview: the session learns what is shown, and no files are handed over.
    self->m_hovering = true;
    self->m_session.dragged(shell::DragPhase::Hovered, drop.shown);
}

}  // namespace parvola::gtk
