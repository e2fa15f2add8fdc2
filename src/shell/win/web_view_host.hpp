#pragma once

#include <windows.h>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/app_settings.hpp"
#include "core/error.hpp"
#include "shell/shell.hpp"
#include "shell/win/webview2/environment_options.hpp"

namespace parvola::win {

// The window message on which the host shows a page's alert or confirm box, outside the web view's
// event so that the box's own message loop never runs inside the runtime's callback.
inline constexpr UINT kScriptDialogMessage = WM_APP + 1;
// The window message that wakes the window's thread for the tasks that the host's digest runs
// queued from their worker threads.
inline constexpr UINT kPostedTasksMessage = WM_APP + 2;

// Hosts the WebView2 web view of one window: creates the environment (through Microsoft's loader or
// the runtime's own library) and the controller, applies the settings, makes the parts (page
// channel, page requests, lockdown, script dialogs, render-process watch, drops), connects them to
// one page session, whose backend it is, and loads the page. Each part does its own job; the host
// only makes and connects them. Creation is asynchronous on the window's thread; a failure on
// the way, or a render process that fails again right after a reload, reaches onFailure.
class WebViewHost {
public:
    using Failure = std::function<void(Error)>;

    WebViewHost();
    WebViewHost(const WebViewHost&) = delete;
    WebViewHost& operator=(const WebViewHost&) = delete;
    ~WebViewHost();

    // Starts creating the web view in window. Errors found at once are returned; later ones reach
    // onFailure. settings, windowSettings and builder must outlive the host.
    std::expected<void, Error> start(HWND window, const AppSettings& settings,
                                     const WindowSettings& windowSettings,
                                     const shell::Builder& builder, EnvironmentOptions options,
                                     Failure onFailure);

    // Fits the web view to the window's client area, or hides it while the window is minimised
    // (WM_SIZE, also after WM_DPICHANGED).
    void sizeChanged(bool minimised);
    // Tells the web view that the window moved, so its pop-ups follow (WM_MOVE).
    void windowMoved();
    // Shows the script dialog that kScriptDialogMessage carries.
    void showScriptDialog(LPARAM dialog);
    // Runs the tasks queued for the window's thread (kPostedTasksMessage).
    void runPostedTasks();
    // Shows the file dialog that kFileDialogMessage carries, and answers the page once it closes.
    void showFileDialog(LPARAM request);
    // Gives the keyboard focus to the page. It enters the web view only through the controller's
    // MoveFocus, while activation and every dialog that closes leave it on the top-level window,
    // so the window calls this whenever that window gets the focus (WM_SETFOCUS), is activated
    // (WM_ACTIVATE) or is restored, and the host after each dialog it shows; the host itself
    // brings it back when the runtime's own window that had it goes. Nothing happens while the
    // window is minimised or in the background.
    void focusView();
    // Closes the web view; the host does nothing more afterwards.
    void close();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace parvola::win
