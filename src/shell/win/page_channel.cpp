#include "shell/win/page_channel.hpp"

#include <cstdio>
#include <utility>

#include "shell/win/webview2/webview_environment.hpp"
#include "shell/win/webview2/wide_text.hpp"

namespace parvola::win {

using namespace webview2;

std::expected<void, Error> PageChannel::open(ICoreWebView2* view) {
    m_view = view;
    const auto scripts = m_session.startScripts(
        std::string(kPagePost), m_inputs.pageTakesDrops ? std::string(kPagePostFiles) : "null");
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

namespace {

// The paths of the File objects a message carried beside it (runtime 113 and later), as the
// system names them; null entries and objects of other kinds are skipped.
shell::PageSession::AttachedFiles attachedFiles(ICoreWebView2WebMessageReceivedEventArgs* args) {
    shell::PageSession::AttachedFiles files;
    const auto second = queryInterface<ICoreWebView2WebMessageReceivedEventArgs2>(args);
    ComPtr<ICoreWebView2ObjectCollectionView> objects;
    if (!second || FAILED(second->get_AdditionalObjects(objects.GetAddressOf())) || !objects) {
        return files;
    }
    UINT32 count = 0;
    if (FAILED(objects->get_Count(&count))) return files;
    for (UINT32 i = 0; i < count; ++i) {
        ComPtr<IUnknown> object;
        if (FAILED(objects->GetValueAtIndex(i, object.GetAddressOf())) || !object) continue;
        const auto file = queryInterface<ICoreWebView2File>(object.Get());
        LPWSTR path = nullptr;
        if (!file || FAILED(file->get_Path(&path))) continue;
        // The page's list shows the names in UTF-8; the session judges the names the system gave,
        // so one that is no text is refused as on every route.
        std::wstring given = takeString(path);
        if (given.empty()) continue;
        files.shown.push_back(narrow(given));
        files.paths.emplace_back(std::move(given));
    }
    return files;
}

}  // namespace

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
        m_session.receive(message, attachedFiles(args));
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
