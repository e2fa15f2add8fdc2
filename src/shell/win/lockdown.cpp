#include "shell/win/lockdown.hpp"

#include <string_view>

namespace parvola::win {

using namespace webview2;

namespace {

// data: and blob: requests are answered inside the page and never leave it. Every other request
// that reaches the handler (file:, http:, https:, or one whose URI cannot be read) is answered
// here, since the runtime sends a request left without a response on its way.
bool staysInThePage(std::string_view uri) {
    const auto colon = uri.find(':');
    if (colon == std::string_view::npos) return false;
    std::string scheme(uri.substr(0, colon));
    for (auto& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return scheme == "data" || scheme == "blob";
}

}  // namespace

std::expected<void, Error> Lockdown::apply(ICoreWebView2* view) {
    auto navigation = m_handlers.make<ICoreWebView2NavigationStartingEventHandler>(
        [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            return navigationStarting(args);
        });
    auto newWindow = m_handlers.make<ICoreWebView2NewWindowRequestedEventHandler>(
        [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
            return newWindowRequested(args);
        });
    auto permission = m_handlers.make<ICoreWebView2PermissionRequestedEventHandler>(
        [this](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
            return permissionRequested(args);
        });
    EventRegistrationToken token{};
    HRESULT hr = view->add_NavigationStarting(navigation.Get(), &token);
    if (SUCCEEDED(hr)) hr = view->add_FrameNavigationStarting(navigation.Get(), &token);
    if (SUCCEEDED(hr)) hr = view->add_NewWindowRequested(newWindow.Get(), &token);
    if (SUCCEEDED(hr)) hr = view->add_PermissionRequested(permission.Get(), &token);
    if (auto handled = succeeded(hr, "the web view's events could not be handled"); !handled) {
        return handled;
    }
    // Downloads would write files the user did not ask for. Runtimes without the fourth web view
    // version cannot be told to drop them; the page offers none.
    if (auto fourth = queryInterface<ICoreWebView2_4>(view)) {
        auto download = m_handlers.make<ICoreWebView2DownloadStartingEventHandler>(
            [](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
                args->put_Cancel(TRUE);
                args->put_Handled(TRUE);
                return S_OK;
            });
        fourth->add_DownloadStarting(download.Get(), &token);
    }
    return filterRequests(view);
}

// The page origin's requests are filtered to be served; every other URI is filtered too, so that
// no request of the page reaches the network.
std::expected<void, Error> Lockdown::filterRequests(ICoreWebView2* view) {
    for (const std::wstring& pattern :
         {widen(m_inputs.pageRequestPrefix) + L"*", std::wstring(L"*")}) {
        const HRESULT hr = view->AddWebResourceRequestedFilter(
            pattern.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
        if (auto filtered = succeeded(hr, "cannot filter the page's requests"); !filtered) {
            return filtered;
        }
    }
    auto requests = m_handlers.make<ICoreWebView2WebResourceRequestedEventHandler>(
        [this](ICoreWebView2*, RequestArgs* args) { return requested(args); });
    EventRegistrationToken token{};
    if (FAILED(view->add_WebResourceRequested(requests.Get(), &token))) {
        return std::unexpected(Error{"cannot serve the page's requests"});
    }
    return {};
}

// Both kinds of navigation go to the shared rule; the view only carries out its answer.
template <class Args>
shell::NavigationAnswer Lockdown::decide(Args* args, shell::Navigation::Kind kind) {
    BOOL user = FALSE;
    args->get_IsUserInitiated(&user);
    const std::string uri = uriOf(args);
    const auto answer = m_rule.decide(shell::Navigation{
        .uri = uri,
        .kind = kind,
        .initiator =
            user ? shell::Navigation::Initiator::User : shell::Navigation::Initiator::Script,
    });
    if (answer == shell::NavigationAnswer::CancelAndOpenExternally) m_inputs.openLink(uri);
    return answer;
}

HRESULT Lockdown::navigationStarting(ICoreWebView2NavigationStartingEventArgs* args) {
    if (decide(args, shell::Navigation::Kind::InView) != shell::NavigationAnswer::Stay) {
        args->put_Cancel(TRUE);
    }
    return S_OK;
}

// Handled without a new window set: the page never gets one.
HRESULT Lockdown::newWindowRequested(ICoreWebView2NewWindowRequestedEventArgs* args) {
    args->put_Handled(TRUE);
    decide(args, shell::Navigation::Kind::NewWindow);
    return S_OK;
}

// The page reads the clipboard for its paste control, so only the page origin may; every other
// permission, and any for another origin, is refused.
HRESULT Lockdown::permissionRequested(ICoreWebView2PermissionRequestedEventArgs* args) {
    COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
    args->get_PermissionKind(&kind);
    const std::string uri = uriOf(args);
    const bool fromPage = uri == m_inputs.origin || uri.starts_with(m_inputs.origin + "/");
    return args->put_State(kind == COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ && fromPage
                               ? COREWEBVIEW2_PERMISSION_STATE_ALLOW
                               : COREWEBVIEW2_PERMISSION_STATE_DENY);
}

HRESULT Lockdown::requested(RequestArgs* args) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    args->get_Request(request.GetAddressOf());
    const std::string uri = request ? uriOf(request.Get()) : std::string();
    if (uri.starts_with(m_inputs.pageRequestPrefix)) return m_inputs.answerPage(args, uri);
    if (staysInThePage(uri)) return S_OK;
    ComPtr<ICoreWebView2WebResourceResponse> response;
    const HRESULT hr = m_inputs.environment->CreateWebResourceResponse(
        nullptr, 403, L"Forbidden", L"", response.GetAddressOf());
    if (FAILED(hr)) return hr;
    return args->put_Response(response.Get());
}

}  // namespace parvola::win
