/*
 * Builds a GTK 3 top-level window from its settings and shows it later as they ask. createWindow
 * first turns the icon's raw RGBA bytes into a pixbuf and gives up before any window exists if the
 * bytes do not match the stated size. It then applies title, size, limits, position, decorations,
 * hints, transparency and theme. presentWindow is meant to run after it, once the window is
 * filled, and either maps the window or only realizes it.
 */
#include "shell/gtk/window.hpp"

#include <cmath>
#include <string>
#include <vector>

namespace parvola::gtk {
namespace {

// The size is computed in std::size_t so that large dimensions cannot overflow an int product: a
// 16 x 16 icon must hold exactly 1024 bytes, and an empty image is rejected whatever its byte
// count.
std::expected<GdkPixbuf*, Error> pixbufFromRgba(const RgbaImage& image) {
    const auto expected = static_cast<std::size_t>(image.width) * image.height * 4;
    if (image.width == 0 || image.height == 0 || image.rgba.size() != expected) {
        return std::unexpected(Error{"the window icon holds " + std::to_string(image.rgba.size()) +
                                     " bytes for " + std::to_string(image.width) + " x " +
                                     std::to_string(image.height) + " pixels"});
    }
    // g_bytes_new copies the bytes, so the pixbuf does not depend on the caller's vector living
    // on.
    GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
    // Eight bits per channel with alpha and a row stride of width * 4 describe tightly packed RGBA
    // rows with no padding.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(
        bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
        static_cast<int>(image.height), static_cast<int>(image.width * 4));
    // The pixbuf keeps its own reference to the bytes, so this one is released here and the caller
    // owns only the pixbuf.
    g_bytes_unref(bytes);
    return pixbuf;
}

// Rounds to the nearest whole pixel, so 799.6 gives 800 and 799.4 gives 799.
int logical(double size) { return static_cast<int>(std::lround(size)); }

void applySizeLimits(GtkWindow* window, const WindowSettings& settings) {
    GdkGeometry geometry{};
    int hints = 0;
    // Setting either minimum sets both, and the missing side falls back to 0, so only the given
    // side limits the window.
    if (settings.minWidth || settings.minHeight) {
        geometry.min_width = logical(settings.minWidth.value_or(0));
        geometry.min_height = logical(settings.minHeight.value_or(0));
        hints |= GDK_HINT_MIN_SIZE;
    }
    // A missing maximum side falls back to G_MAXSHORT, which leaves that side in effect unbounded.
    if (settings.maxWidth || settings.maxHeight) {
        geometry.max_width = logical(settings.maxWidth.value_or(G_MAXSHORT));
        geometry.max_height = logical(settings.maxHeight.value_or(G_MAXSHORT));
        hints |= GDK_HINT_MAX_SIZE;
    }
    // Without this check an all-default geometry would be sent with no hint bits; skipping the
    // call leaves GTK's own limits alone.
    if (hints != 0) {
        gtk_window_set_geometry_hints(window, nullptr, &geometry,
                                      static_cast<GdkWindowHints>(hints));
    }
}

}  // namespace

std::expected<GtkWindow*, Error> createWindow(const WindowSettings& settings,
                                              const RgbaImage& icon) {
    auto pixbuf = pixbufFromRgba(icon);
    if (!pixbuf) return std::unexpected(pixbuf.error());

    auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_widget_set_name(GTK_WIDGET(window), settings.label.c_str());
    gtk_window_set_role(window, settings.label.c_str());
    gtk_window_set_title(window, settings.title.c_str());
    // The window takes its own reference to the icon, so the pixbuf's reference is dropped right
    // after.
    gtk_window_set_icon(window, *pixbuf);
    g_object_unref(*pixbuf);

    // GTK sizes are logical pixels already; GDK_SCALE multiplies them on the device.
    gtk_window_set_default_size(window, logical(settings.width), logical(settings.height));
    gtk_window_set_resizable(window, settings.resizable);
    applySizeLimits(window, settings);
    // Centring wins over an explicit position, and a position is applied only when both x and y
    // are given.
    if (settings.center) {
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    } else if (settings.x && settings.y) {
        gtk_window_move(window, logical(*settings.x), logical(*settings.y));
    }

    gtk_window_set_decorated(window, settings.decorations);
    gtk_window_set_deletable(window, settings.closable);
    // GTK 3 has no per-button switches for minimise and maximise; a window that may not be
    // maximised is kept to its size by the window manager only when it is also not resizable.
    if (!settings.maximizable && !settings.resizable) {
        // A dialog type hint is what keeps the window manager from offering maximise on such a
        // window.
        gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DIALOG);
    }
    gtk_window_set_keep_above(window, settings.alwaysOnTop);
    gtk_window_set_skip_taskbar_hint(window, settings.skipTaskbar);
    gtk_window_set_skip_pager_hint(window, settings.skipTaskbar);
    gtk_window_set_focus_on_map(window, settings.focus);
    gtk_window_set_accept_focus(window, true);
    // contentProtected has no X11 counterpart: any client may read the window's pixels.

    if (settings.transparent) {
        GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window));
        // Without an RGBA visual on the screen the window keeps its default visual, and only the
        // app-paintable flag below still applies.
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) {
            gtk_widget_set_visual(GTK_WIDGET(window), visual);
        }
        gtk_widget_set_app_paintable(GTK_WIDGET(window), true);
    }
    if (settings.theme) {
        // This is the process-wide GtkSettings object, so the preference reaches every window of
        // the application, not only this one.
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                     *settings.theme == Theme::Dark, nullptr);
    }
    // Maximize and fullscreen are requests that take effect once the window is mapped by
    // presentWindow.
    if (settings.maximized) gtk_window_maximize(window);
    if (settings.fullscreen) gtk_window_fullscreen(window);
    return window;
}

void presentWindow(GtkWindow* window, const WindowSettings& settings) {
    if (!settings.visible) {
        // A hidden window is still realized so that it gets its underlying GDK window and can be
        // used before it is ever shown.
        gtk_widget_realize(GTK_WIDGET(window));
        return;
    }
    gtk_widget_show_all(GTK_WIDGET(window));
    // Only a window that asks for focus is raised and given it; others are shown without being
    // presented.
    if (settings.focus) gtk_window_present(window);
}

}  // namespace parvola::gtk
