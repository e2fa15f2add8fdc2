#include "shell/win/web_view_host.hpp"

#include <knownfolders.h>
#include <shlobj.h>
#include <unknwn.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <utility>

#include "shell/webview_environment.hpp"
#include "shell/win/wide_text.hpp"

namespace parvola::win {
namespace {

std::string hresultText(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
    return text;
}

std::optional<std::wstring> localAppDataFolder() {
    PWSTR path = nullptr;
    const HRESULT hr = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path);
    std::optional<std::wstring> folder;
    if (SUCCEEDED(hr) && path != nullptr) folder = path;
    CoTaskMemFree(path);
    return folder;
}

std::expected<void, Error> ensureFolder(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) return {};
        return std::unexpected(
            Error{"the profile folder " + narrow(path) + " exists but is not a folder"});
    }
    const int result = SHCreateDirectoryExW(nullptr, path.c_str(), nullptr);
    if (result == ERROR_SUCCESS || result == ERROR_ALREADY_EXISTS) return {};
    return std::unexpected(Error{"the profile folder " + narrow(path) +
                                 " could not be created (error " + std::to_string(result) + ")"});
}

std::wstring userInterfaceLanguage() {
    wchar_t name[32] = {};
    const LCID lcid = MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT);
    if (LCIDToLocaleName(lcid, name, 32, LOCALE_ALLOW_NEUTRAL_NAMES) == 0) return {};
    return name;
}

// The completion handler the loader calls back: IUnknown followed by
// Invoke(HRESULT errorCode, environment). It outlives the host if the loader keeps it longer.
class EnvironmentCompletedHandler final : public IUnknown {
public:
    explicit EnvironmentCompletedHandler(std::weak_ptr<WebViewHost::Failure> onFailure)
        : m_onFailure(std::move(onFailure)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        if (!IsEqualIID(iid, IID_IUnknown)) return E_NOINTERFACE;
        *out = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }

    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, IUnknown* /*environment*/) {
        const auto onFailure = m_onFailure.lock();
        if (!onFailure) return S_OK;
        if (FAILED(errorCode)) {
            (*onFailure)(Error{"no WebView2 runtime could be started (HRESULT " +
                               hresultText(errorCode) + ")"});
        } else {
            (*onFailure)(Error{
                "a WebView2 runtime was found, but this build cannot host it yet (it is built "
                "without the WebView2 SDK)"});
        }
        return S_OK;
    }

private:
    std::atomic<ULONG> m_refs{1};
    std::weak_ptr<WebViewHost::Failure> m_onFailure;
};

using CreateEnvironmentFn = HRESULT(STDMETHODCALLTYPE*)(PCWSTR browserExecutableFolder,
                                                        PCWSTR userDataFolder, IUnknown* options,
                                                        IUnknown* completedHandler);

}  // namespace

std::expected<EnvironmentOptions, Error> prepareEnvironment(const AppSettings& settings,
                                                            const WindowSettings& window) {
    EnvironmentOptions options;
    if (const auto local = localAppDataFolder()) {
        const std::wstring folder = shell::profileFolderPath(*local, widen(settings.identifier));
        if (auto made = ensureFolder(folder); !made) return std::unexpected(made.error());
        options.userDataFolder = folder;
    }
    options.language = userInterfaceLanguage();
    options.additionalBrowserArgs = widen(shell::browserArguments(window));
    return options;
}

std::expected<void, Error> WebViewHost::start(HWND /*window*/, EnvironmentOptions options,
                                              Failure onFailure) {
    m_options = std::move(options);
    // Only the executable's folder and the system folder are searched, never the current
    // directory or PATH, so no stray copy of the loader can be planted next to a document.
    m_loader = LoadLibraryExW(L"WebView2Loader.dll", nullptr,
                              LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (m_loader == nullptr) {
        return std::unexpected(Error{
            "the WebView2 loader (WebView2Loader.dll) was not found, so no WebView2 runtime can "
            "be located"});
    }
    const auto create = reinterpret_cast<CreateEnvironmentFn>(reinterpret_cast<void*>(
        GetProcAddress(m_loader, "CreateCoreWebView2EnvironmentWithOptions")));
    if (create == nullptr) {
        return std::unexpected(
            Error{"WebView2Loader.dll does not export CreateCoreWebView2EnvironmentWithOptions"});
    }

    m_onFailure = std::make_shared<Failure>(std::move(onFailure));
    auto* handler = new EnvironmentCompletedHandler(m_onFailure);
    // Language and browser arguments travel in the SDK's options object, which this build cannot
    // make; the runtime then uses its defaults, and completion is reported as a failure anyway.
    const PCWSTR userData = m_options.userDataFolder ? m_options.userDataFolder->c_str() : nullptr;
    const HRESULT hr = create(nullptr, userData, nullptr, handler);
    handler->Release();
    if (FAILED(hr)) {
        m_onFailure.reset();
        return std::unexpected(
            Error{"no WebView2 runtime could be started (HRESULT " + hresultText(hr) + ")"});
    }
    return {};
}

}  // namespace parvola::win
