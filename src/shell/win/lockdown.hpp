#pragma once

#include <windows.h>

#include <expected>
#include <functional>
#include <string>

#include "core/error.hpp"
#include "core/open_scope.hpp"
#include "shell/win/com.hpp"
#include "shell/win/webview2.hpp"

namespace parvola::win {

// Keeps the view on the page: navigations away from the page origin, new windows, downloads and
// permissions are refused, and every request passes the filter, which hands the page origin's to
// answerPage and refuses any other that would reach the network. A link the user follows goes to
// openLink when openScope allows its target. Serving the page's requests is page_requests'.
class Lockdown {
public:
    using RequestArgs = webview2::ICoreWebView2WebResourceRequestedEventArgs;

    struct Inputs {
        ComPtr<webview2::ICoreWebView2Environment> environment;  // makes the refusals' responses
        std::string origin;                                      // "https://app.localhost"
        std::string allowedPrefix;                               // the origin and "/"
        OpenScope openScope;
        std::function<void(const std::string& target)> openLink;
        std::string pageRequestPrefix;  // requests starting with it go to answerPage
        std::function<HRESULT(RequestArgs* args, const std::string& uri)> answerPage;
    };

    explicit Lockdown(Inputs inputs) : m_inputs(std::move(inputs)) {}

    // Locks view down; the request filter comes last, once the page channel is in place.
    std::expected<void, Error> apply(webview2::ICoreWebView2* view);

private:
    std::expected<void, Error> filterRequests(webview2::ICoreWebView2* view);
    HRESULT navigationStarting(webview2::ICoreWebView2NavigationStartingEventArgs* args);
    HRESULT newWindowRequested(webview2::ICoreWebView2NewWindowRequestedEventArgs* args);
    HRESULT requested(RequestArgs* args);

    Inputs m_inputs;
    HandlerScope m_handlers;
};

}  // namespace parvola::win
