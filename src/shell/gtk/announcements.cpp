#include "shell/gtk/announcements.hpp"

namespace parvola::gtk {

Announcements::Announcements(GtkWindow* window, GtkWidget* content)
    : m_notification(gtk_label_new(nullptr)) {
    GtkWidget* overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(overlay), content);
    gtk_widget_set_halign(m_notification, GTK_ALIGN_START);
    gtk_widget_set_valign(m_notification, GTK_ALIGN_START);
    gtk_widget_set_opacity(m_notification, 0);
    // Shown only by announce, so that the window's show_all does not announce an empty text.
    gtk_widget_set_no_show_all(m_notification, TRUE);
    atk_object_set_role(gtk_widget_get_accessible(m_notification), ATK_ROLE_NOTIFICATION);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), m_notification);
    gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay), m_notification, TRUE);
    gtk_container_add(GTK_CONTAINER(window), overlay);
    gtk_widget_show(overlay);
}

void Announcements::announce(const std::string& text) {
    if (text.empty()) return;
    // Screen readers read a notification when it becomes showing, so each text shows it anew.
    gtk_widget_hide(m_notification);
    gtk_label_set_text(GTK_LABEL(m_notification), text.c_str());
    gtk_widget_show(m_notification);
}

}  // namespace parvola::gtk
