#pragma once

#include <string>

#include <gtk/gtk.h>

namespace parvola::gtk {

// Says short texts to screen readers through the window's own accessible objects: a notification
// that appears anew for every text, which screen readers read out as it appears. WebKitGTK passes
// none of the page's live-region changes on, so this is how the page's outcomes are heard.
// It draws nothing and takes no input: the page looks and answers the pointer as before.
class Announcements {
public:
    // Puts content into the window beneath the (invisible) notification.
    Announcements(GtkWindow* window, GtkWidget* content);
    Announcements(const Announcements&) = delete;
    Announcements& operator=(const Announcements&) = delete;

    // Every call is heard, the same text twice included.
    void announce(const std::string& text);

private:
    GtkWidget* m_notification;
};

}  // namespace parvola::gtk
