#include "shell/win/view_focus.hpp"

namespace parvola::win {

using namespace webview2;

std::expected<void, Error> ViewFocus::attach(ComPtr<ICoreWebView2Controller> controller) {
    m_controller = std::move(controller);
    auto handler = m_handlers.make<ICoreWebView2FocusChangedEventHandler>(
        [this](ICoreWebView2Controller*, IUnknown*) {
            // Posted: by then the focus has settled where it went, and MoveFocus is not called
            // inside the runtime's own event.
            m_post([self = std::weak_ptr<ViewFocus*>(m_self)] {
                if (const auto focus = self.lock()) (*focus)->lost();
            });
            return S_OK;
        });
    EventRegistrationToken token{};
    return succeeded(m_controller->add_LostFocus(handler.Get(), &token),
                     "the web view's focus could not be followed");
}

void ViewFocus::give() {
    if (!m_controller || IsIconic(m_window)) return;
    // A window in the background keeps its focus to itself until it is activated again.
    if (GetActiveWindow() != m_window) return;
    m_controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

// The view lost the focus. When it went to another window (a dialog, another program's) it stays
// there, and on the top-level window WM_SETFOCUS brings it back; when it is nowhere while this
// window is still the active one, the runtime's window that had it is gone, and it comes back.
void ViewFocus::lost() {
    if (GetFocus() != nullptr) return;
    give();
}

}  // namespace parvola::win
