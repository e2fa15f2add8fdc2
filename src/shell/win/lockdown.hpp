#pragma once

#include <windows.h>

#include <expected>
#include <functional>
#include <string>

#include "core/error.hpp"
#include "core/open_scope.hpp"
#include "shell/rules/navigation_rule.hpp"
#include "shell/win/webview2/com.hpp"
#include "shell/win/webview2/webview2.hpp"

namespace parvola::win {

// Keeps the view on the page: navigations and new windows are put to the shared navigation rule
// (a link it sends out goes to openLink), downloads and every permission but the page's own
// clipboard read are refused, and every request
// passes the filter, which hands the page origin's to answerPage and answers every other with 403,
// data: and blob: aside. Serving the page's requests is page_requests'.
class Lockdown {
public:
    using RequestArgs = webview2::ICoreWebView2WebResourceRequestedEventArgs;

    struct Inputs {
        ComPtr<webview2::ICoreWebView2Environment> environment;  // makes the refusals' responses
        std::string origin;                                      // "https://app.localhost"
        OpenScope openScope;  // which outside targets a followed link may open
        std::function<void(const std::string& target)> openLink;
        std::string pageRequestPrefix;  // requests starting with it go to answerPage
        std::function<HRESULT(RequestArgs* args, const std::string& uri)> answerPage;
    };

    explicit Lockdown(Inputs inputs)
        : m_inputs(std::move(inputs)), m_rule(m_inputs.origin, m_inputs.openScope) {}

    // Locks view down; the request filter comes last, once the page channel is in place.
    std::expected<void, Error> apply(webview2::ICoreWebView2* view);

private:
    std::expected<void, Error> filterRequests(webview2::ICoreWebView2* view);
    template <class Args>
    shell::NavigationAnswer decide(Args* args, shell::Navigation::Kind kind);
    HRESULT navigationStarting(webview2::ICoreWebView2NavigationStartingEventArgs* args);
    HRESULT newWindowRequested(webview2::ICoreWebView2NewWindowRequestedEventArgs* args);
    HRESULT permissionRequested(webview2::ICoreWebView2PermissionRequestedEventArgs* args);
    HRESULT requested(RequestArgs* args);

    Inputs m_inputs;
    shell::NavigationRule m_rule;  // reads m_inputs' origin and openScope
    HandlerScope m_handlers;
};

}  // namespace parvola::win
