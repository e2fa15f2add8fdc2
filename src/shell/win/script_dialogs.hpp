#pragma once

#include <windows.h>

#include <expected>

#include "core/error.hpp"
#include "shell/win/webview2/com.hpp"
#include "shell/win/webview2/webview2.hpp"

namespace parvola::win {

// The page's alert and confirm as message boxes on the window, titled like it. A box is shown from
// the window's message loop (the window message given), never inside the runtime's event, so that
// its own loop does not run inside the runtime's callback; beforeunload is accepted and prompt left
// unanswered, which gives the page null. Turning the runtime's own boxes off is the settings' part.
class ScriptDialogs {
public:
    ScriptDialogs(HWND window, UINT showMessage) : m_window(window), m_showMessage(showMessage) {}

    // Takes over the view's script dialogs.
    std::expected<void, Error> attach(webview2::ICoreWebView2* view);

    // Shows the box that showMessage carried in dialog and answers the page. With no owner (the
    // host has closed) the page is only released, without a box.
    static void show(HWND owner, LPARAM dialog);

private:
    HRESULT opening(webview2::ICoreWebView2ScriptDialogOpeningEventArgs* args);

    HWND m_window;
    UINT m_showMessage;
    HandlerScope m_handlers;
};

}  // namespace parvola::win
