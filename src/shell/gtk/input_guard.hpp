#pragma once

#include <webkit2/webkit2.h>

namespace parvola::gtk {

// Keeps the user's input from reaching what the view must not offer: the developer tools' keys and
// context-menu item, zoom by keys, Ctrl with the wheel and touchpad pinch. Every other key, click
// and menu item reaches the page and the view as usual.
void guardInput(WebKitWebView* view);

}  // namespace parvola::gtk
