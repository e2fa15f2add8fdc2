#include "shell/win/page_channel.hpp"

#include <cstdio>
#include <utility>

#include "shell/win/webview2/wide_text.hpp"

namespace parvola::win {

using namespace webview2;

std::expected<void, Error> PageChannel::open(ICoreWebView2* view) {
    m_view = view;
    const auto scripts =
        m_session.startScripts("((w) => (text) => w.postMessage(text))(window.chrome.webview)");
    // Counted before the first is added, so that ready cannot come before the last.
    m_scriptsPending = scripts.size();
    auto added = m_handlers.make<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
        [this](HRESULT result, LPCWSTR) { return scriptAdded(result); });
    for (const auto& script : scripts) {
        const HRESULT hr =
            view->AddScriptToExecuteOnDocumentCreated(widen(script).c_str(), added.Get());
        if (FAILED(hr)) {
            return std::unexpected(
                Error{"a start script could not be added (HRESULT " + hresultText(hr) + ")"});
        }
    }
    EventRegistrationToken token{};
    const HRESULT hr = view->add_WebMessageReceived(
        m_handlers
            .make<ICoreWebView2WebMessageReceivedEventHandler>(
                [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                    return received(args);
                })
            .Get(),
        &token);
    if (FAILED(hr)) return std::unexpected(Error{"cannot register the page's message channel"});
    return {};
}

HRESULT PageChannel::scriptAdded(HRESULT result) {
    if (FAILED(result)) {
        m_inputs.fail(
            Error{"a start script could not be added (HRESULT " + hresultText(result) + ")"});
        return S_OK;
    }
    if (m_scriptsPending > 0 && --m_scriptsPending == 0) m_inputs.ready();
    return S_OK;
}

HRESULT PageChannel::received(ICoreWebView2WebMessageReceivedEventArgs* args) {
    // The event carries only the top frame's messages; the origin check keeps out any document
    // that is not the page, and the key check in the dispatch does the rest.
    LPWSTR source = nullptr;
    if (FAILED(args->get_Source(&source))) return S_OK;
    if (!narrow(takeString(source)).starts_with(m_inputs.allowedPrefix)) return S_OK;
    LPWSTR text = nullptr;
    if (FAILED(args->TryGetWebMessageAsString(&text))) return S_OK;
    const std::string message = narrow(takeString(text));
    try {
        m_session.receive(message);
    } catch (const std::exception& exception) {
        std::fprintf(stderr, "command dispatch failed: %s\n", exception.what());
    }
    return S_OK;
}

void PageChannel::evaluate(const std::string& script) {
    if (!m_view) return;
    if (!m_ignoreResult) {
        m_ignoreResult = makeHandler<ICoreWebView2ExecuteScriptCompletedHandler>(
            [](HRESULT, LPCWSTR) { return S_OK; });
    }
    m_view->ExecuteScript(widen(script).c_str(), m_ignoreResult.Get());
}

}  // namespace parvola::win
