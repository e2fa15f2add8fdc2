#pragma once

#include <expected>

#include <gtk/gtk.h>

#include "core/app_settings.hpp"
#include "core/error.hpp"

namespace parvola::gtk {

// A top-level window configured from its settings, not yet shown.
std::expected<GtkWindow*, Error> createWindow(const WindowSettings& settings,
                                              const RgbaImage& icon);

// Shows the window as its settings ask (visible, focus, maximized, fullscreen).
void presentWindow(GtkWindow* window, const WindowSettings& settings);

}  // namespace parvola::gtk
