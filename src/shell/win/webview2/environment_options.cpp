/*
 * Builds what the WebView2 environment starts with. prepareEnvironment gathers a per-app profile
 * folder under LocalAppData, the user's UI language and the window's browser arguments.
 * environmentOptionsObject wraps the language and arguments in a COM options object for the
 * runtime to read. The user data folder is not put in that object; it stays in EnvironmentOptions
 * for the caller to pass on its own. The object's target version starts at the fixed SDK-matched
 * value, and single sign-on starts off.
 */
#include "shell/win/webview2/environment_options.hpp"

#include <knownfolders.h>
#include <shlobj.h>

#include <utility>

#include "shell/win/webview2/webview_environment.hpp"
#include "shell/win/webview2/wide_text.hpp"

namespace parvola::win {

using namespace webview2;

namespace {

// The runtime version that goes with the interfaces declared in webview2.hpp (SDK 1.0.1150.38).
constexpr wchar_t kTargetCompatibleBrowserVersion[] = L"99.0.1150.38";

std::optional<std::wstring> localAppDataFolder() {
    PWSTR path = nullptr;
    const HRESULT hr = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path);
    std::optional<std::wstring> folder;
    if (SUCCEEDED(hr) && path != nullptr) folder = path;
    // SHGetKnownFolderPath leaves a CoTaskMemAlloc string to free even when it fails, and
    // CoTaskMemFree ignores null, so the path is freed on every path.
    CoTaskMemFree(path);
    return folder;
}

std::expected<void, Error> ensureFolder(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // An existing folder is accepted as it is; a file with that name is an error and is left
    // untouched.
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) return {};
        return std::unexpected(
            Error{"the profile folder " + narrow(path) + " exists but is not a folder"});
    }
    const int result = SHCreateDirectoryExW(nullptr, path.c_str(), nullptr);
    // ERROR_ALREADY_EXISTS counts as success, so a folder that appeared after the attribute check
    // does not fail.
    if (result == ERROR_SUCCESS || result == ERROR_ALREADY_EXISTS) return {};
    return std::unexpected(Error{"the profile folder " + narrow(path) +
                                 " could not be created (error " + std::to_string(result) + ")"});
}

std::wstring userInterfaceLanguage() {
    wchar_t name[32] = {};
    const LCID lcid = MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT);
    // On failure the language is empty. LOCALE_ALLOW_NEUTRAL_NAMES lets a neutral name such as
    // "en" come back.
    if (LCIDToLocaleName(lcid, name, 32, LOCALE_ALLOW_NEUTRAL_NAMES) == 0) return {};
    return name;
}

// A null out gives E_POINTER. A failed allocation gives E_OUTOFMEMORY, with *out left null.
HRESULT copyOut(const std::wstring& text, LPWSTR* out) {
    if (out == nullptr) return E_POINTER;
    *out = coTaskCopy(text);
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

// The runtime frees every string it reads, so each get_ returns a fresh copy.
class EnvironmentOptionsObject final : public ComObject<ICoreWebView2EnvironmentOptions> {
public:
    EnvironmentOptionsObject(std::wstring language, std::wstring arguments)
        : m_language(std::move(language)), m_arguments(std::move(arguments)) {}

    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
        return copyOut(m_arguments, value);
    }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
        m_arguments = value != nullptr ? value : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override {
        return copyOut(m_language, value);
    }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
        m_language = value != nullptr ? value : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
        return copyOut(m_targetVersion, value);
    }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
        m_targetVersion = value != nullptr ? value : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
        if (allow == nullptr) return E_POINTER;
        *allow = m_singleSignOn;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
        m_singleSignOn = allow;
        return S_OK;
    }

private:
    std::wstring m_language;
    std::wstring m_arguments;
    std::wstring m_targetVersion = kTargetCompatibleBrowserVersion;
    BOOL m_singleSignOn = FALSE;
};

}  // namespace

std::expected<EnvironmentOptions, Error> prepareEnvironment(const AppSettings& settings,
                                                            const WindowSettings& window) {
    EnvironmentOptions options;
    // Without LocalAppData, userDataFolder stays unset and the runtime's default folder applies.
    // Only a folder that cannot be made fails the call.
    if (const auto local = localAppDataFolder()) {
        const std::wstring folder = profileFolderPath(*local, widen(settings.identifier));
        if (auto made = ensureFolder(folder); !made) return std::unexpected(made.error());
        options.userDataFolder = folder;
    }
    options.language = userInterfaceLanguage();
    options.additionalBrowserArgs = widen(browserArguments(window));
    return options;
}

ComPtr<ICoreWebView2EnvironmentOptions> environmentOptionsObject(
    const EnvironmentOptions& options) {
    ComPtr<ICoreWebView2EnvironmentOptions> object;
    // Attach takes over the object's starting count of one, so the returned pointer holds its only
    // reference.
    object.Attach(new EnvironmentOptionsObject(options.language, options.additionalBrowserArgs));
    return object;
}

}  // namespace parvola::win
