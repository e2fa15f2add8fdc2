#pragma once

#include <webkit2/webkit2.h>

namespace parvola::gtk {

// Shows the page's alert and confirm as native message boxes on the view's window, titled like
// it, instead of WebKit's overlay; prompt and the leave-page question stay WebKit's.
void showScriptDialogsOnWindow(WebKitWebView* view);

}  // namespace parvola::gtk
