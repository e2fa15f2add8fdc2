#pragma once

#include <windows.h>

#include <expected>
#include <functional>
#include <memory>

#include "core/error.hpp"
#include "shell/win/webview2/com.hpp"
#include "shell/win/webview2/webview2.hpp"

namespace parvola::win {

// Keeps the keyboard focus in the web view of window. It enters the view only through the
// controller's MoveFocus and leaves it whenever the window is activated (Windows gives the focus
// to the top-level window), a dialog over it closes, or the runtime replaces the window of its own
// that had it, which the runtime does with no page load: the focus is then nowhere, and only the
// controller's LostFocus tells. The host calls give() for the first two; the third is followed
// here. Nothing is moved while the window is minimised or another window is active.
class ViewFocus {
public:
    // post runs a task later on the window's thread, outside the runtime's event.
    using Post = std::function<void(std::function<void()>)>;

    ViewFocus(HWND window, Post post) : m_window(window), m_post(std::move(post)) {}

    // Follows controller's focus.
    std::expected<void, Error> attach(ComPtr<webview2::ICoreWebView2Controller> controller);
    // Gives the keyboard focus to the page, when the window is active and not minimised.
    void give();

private:
    void lost();

    HWND m_window;
    Post m_post;
    ComPtr<webview2::ICoreWebView2Controller> m_controller;
    HandlerScope m_handlers;
    // What a posted task checks: the task may run after this is gone.
    std::shared_ptr<ViewFocus*> m_self = std::make_shared<ViewFocus*>(this);
};

}  // namespace parvola::win
