#include "shell/win/page_requests.hpp"

#include <shlwapi.h>

#include <utility>

#include "shell/win/request_rewrite.hpp"
#include "shell/win/webview2/wide_text.hpp"

namespace parvola::win {

using namespace webview2;

PageRequests::PageRequests(ComPtr<ICoreWebView2Environment> environment, const AssetTable& assets,
                           const SecuritySettings& security)
    : m_environment(std::move(environment)),
      m_assets(assets),
      m_security(security),
      m_prefix(pageUriPrefix(kSchemeName, security)) {}

HRESULT PageRequests::answer(ICoreWebView2WebResourceRequestedEventArgs* args,
                             const std::string& uri) const {
    ComPtr<ICoreWebView2WebResourceResponse> response;
    if (auto served = servePageRequest(m_assets, m_security, uri)) {
        ComPtr<IStream> body;
        if (!served->body.empty()) {
            body.Attach(
                SHCreateMemStream(served->body.data(), static_cast<UINT>(served->body.size())));
        }
        if (body || served->body.empty()) {
            m_environment->CreateWebResourceResponse(
                body.Get(), served->status, widen(served->reasonPhrase).c_str(),
                widen(served->headerText).c_str(), response.GetAddressOf());
        }
    }
    // A request left without a response goes on to the network, so one that the table cannot
    // answer, or whose answer the runtime cannot take, still gets an error status.
    if (!response) {
        const HRESULT hr = m_environment->CreateWebResourceResponse(
            nullptr, 500, L"Internal Server Error", L"", response.GetAddressOf());
        if (FAILED(hr)) return hr;
    }
    return args->put_Response(response.Get());
}

}  // namespace parvola::win
