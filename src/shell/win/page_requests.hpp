#pragma once

#include <windows.h>

#include <string>

#include "core/app_settings.hpp"
#include "shell/win/webview2/com.hpp"
#include "shell/win/webview2/webview2.hpp"

namespace parvola::win {

// Answers the page origin's requests from the asset table, with the status, headers and body that
// core serves, and with 500 (no body) where that cannot be done, since the runtime sends a request
// left without a response on to the network. Which requests reach it, and what becomes of every
// other, is the lockdown's.
class PageRequests {
public:
    PageRequests(ComPtr<webview2::ICoreWebView2Environment> environment, const AssetTable& assets,
                 const SecuritySettings& security);

    // How every request of the page origin starts ("https://app.").
    const std::string& prefix() const { return m_prefix; }
    // Sets the response of args, a request for uri under prefix().
    HRESULT answer(webview2::ICoreWebView2WebResourceRequestedEventArgs* args,
                   const std::string& uri) const;

private:
    ComPtr<webview2::ICoreWebView2Environment> m_environment;
    const AssetTable& m_assets;
    const SecuritySettings& m_security;
    std::string m_prefix;
};

}  // namespace parvola::win
