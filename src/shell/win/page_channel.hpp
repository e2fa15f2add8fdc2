#pragma once

#include <windows.h>

#include <expected>
#include <functional>
#include <string>

#include "core/error.hpp"
#include "shell/session/page_session.hpp"
#include "shell/win/webview2/com.hpp"
#include "shell/win/webview2/webview2.hpp"

namespace parvola::win {

// The page's channel to the host: the session's start scripts in the page's documents, the
// page's messages into the session, and scripts back into the page's top frame.
class PageChannel {
public:
    struct Inputs {
        std::string allowedPrefix;  // messages from any document outside it are ignored
        // Whether the page takes drops itself and sends their File objects beside its message
        // (runtime 113 and later); otherwise the host's own drop target takes them.
        bool pageTakesDrops = false;
        std::function<void()> ready;  // every start script is in place
        std::function<void(Error)> fail;
    };

    PageChannel(shell::PageSession& session, Inputs inputs)
        : m_session(session), m_inputs(std::move(inputs)) {}

    // Adds the start scripts to view and hands its messages to the session from now on; ready
    // follows once the runtime has taken every script.
    std::expected<void, Error> open(webview2::ICoreWebView2* view);
    // Runs script in the page's top frame; its result is not needed.
    void evaluate(const std::string& script);

private:
    HRESULT scriptAdded(HRESULT result);
    HRESULT received(webview2::ICoreWebView2WebMessageReceivedEventArgs* args);

    shell::PageSession& m_session;
    Inputs m_inputs;
    ComPtr<webview2::ICoreWebView2> m_view;
    ComPtr<webview2::ICoreWebView2ExecuteScriptCompletedHandler> m_ignoreResult;
    std::size_t m_scriptsPending = 0;
    HandlerScope m_handlers;
};

}  // namespace parvola::win
