/*
 * Shows the page's alert and confirm as message boxes without blocking inside the runtime's event.
 * opening takes a deferral, packs the arguments into a heap PendingDialog and posts its pointer to
 * the window; show, run from that message, takes ownership back, shows the box, accepts as needed
 * and completes the deferral. If the post fails, the deferral is completed at once.
 */
#include "shell/win/script_dialogs.hpp"

#include <memory>
#include <string>

namespace parvola::win {

using namespace webview2;

namespace {

// An alert or confirm box waiting for its turn on the window's message loop.
struct PendingDialog {
    ComPtr<ICoreWebView2ScriptDialogOpeningEventArgs> args;
    ComPtr<ICoreWebView2Deferral> deferral;
    COREWEBVIEW2_SCRIPT_DIALOG_KIND kind;
    std::wstring message;
};

}  // namespace

std::expected<void, Error> ScriptDialogs::attach(ICoreWebView2* view) {
    auto handler = m_handlers.make<ICoreWebView2ScriptDialogOpeningEventHandler>(
        [this](ICoreWebView2*, ICoreWebView2ScriptDialogOpeningEventArgs* args) {
            return opening(args);
        });
    EventRegistrationToken token{};
    return succeeded(view->add_ScriptDialogOpening(handler.Get(), &token),
                     "the web view's events could not be handled");
}

HRESULT ScriptDialogs::opening(ICoreWebView2ScriptDialogOpeningEventArgs* args) {
    COREWEBVIEW2_SCRIPT_DIALOG_KIND kind{};
    // Kinds that cannot be read, along with prompt, return without Accept.
    if (FAILED(args->get_Kind(&kind))) return S_OK;
    if (kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD) return args->Accept();
    if (kind != COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT &&
        kind != COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM) {
        return S_OK;
    }
    auto pending = std::make_unique<PendingDialog>();
    pending->args = args;
    pending->kind = kind;
    LPWSTR message = nullptr;
    // If the message cannot be read, the box shows empty text.
    if (SUCCEEDED(args->get_Message(&message))) pending->message = takeString(message);
    if (FAILED(args->GetDeferral(pending->deferral.GetAddressOf())) || !pending->deferral) {
        return S_OK;
    }
    // Once the post succeeds, the message owns the pending dialog and show deletes it. If the post
    // fails, Complete releases the page now and unique_ptr frees the dialog.
    if (PostMessageW(m_window, m_showMessage, 0, reinterpret_cast<LPARAM>(pending.get()))) {
        pending.release();
    } else {
        pending->deferral->Complete();
    }
    return S_OK;
}

void ScriptDialogs::show(HWND owner, LPARAM dialog) {
    std::unique_ptr<PendingDialog> pending(reinterpret_cast<PendingDialog*>(dialog));
    if (pending == nullptr) return;
    if (owner != nullptr) {
        std::wstring title(256, L'\0');
        // GetWindowTextW returns the character count without the terminator, so the resize trims
        // the buffer. Titles longer than 255 characters are cut.
        title.resize(static_cast<std::size_t>(
            GetWindowTextW(owner, title.data(), static_cast<int>(title.size()))));
        const bool confirm = pending->kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM;
        const int answer =
            MessageBoxW(owner, pending->message.c_str(), title.c_str(),
                        confirm ? MB_OKCANCEL | MB_ICONQUESTION : MB_OK | MB_ICONINFORMATION);
        // An alert is always accepted. A confirm is accepted only on OK, so Cancel or closing the
        // box leaves it unaccepted.
        if (!confirm || answer == IDOK) pending->args->Accept();
    }
    // Reached whether or not a box was shown, so the page is always released.
    pending->deferral->Complete();
}

}  // namespace parvola::win
