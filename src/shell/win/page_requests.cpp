#include "shell/win/page_requests.hpp"

#include <shlwapi.h>

#include <utility>

#include "shell/request_rewrite.hpp"
#include "shell/win/wide_text.hpp"

namespace parvola::win {

using namespace webview2;

PageRequests::PageRequests(ComPtr<ICoreWebView2Environment> environment, const AssetTable& assets,
                           const SecuritySettings& security)
    : m_environment(std::move(environment)),
      m_assets(assets),
      m_security(security),
      m_prefix(shell::pageUriPrefix(kSchemeName, security)) {}

HRESULT PageRequests::answer(ICoreWebView2WebResourceRequestedEventArgs* args,
                             const std::string& uri) const {
    auto served = shell::servePageRequest(m_assets, m_security, uri);
    // No response: the web view treats the request as failed, and only this one.
    if (!served) return E_FAIL;
    ComPtr<IStream> body;
    if (!served->body.empty()) {
        body.Attach(SHCreateMemStream(served->body.data(), static_cast<UINT>(served->body.size())));
        if (!body) return E_OUTOFMEMORY;
    }
    ComPtr<ICoreWebView2WebResourceResponse> response;
    const HRESULT hr = m_environment->CreateWebResourceResponse(
        body.Get(), served->status, widen(served->reasonPhrase).c_str(),
        widen(served->headerText).c_str(), response.GetAddressOf());
    if (FAILED(hr)) return hr;
    return args->put_Response(response.Get());
}

}  // namespace parvola::win
