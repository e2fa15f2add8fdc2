// Finding and starting the WebView2 runtime without Microsoft's loader. None of this is documented
// by Microsoft; the facts come from an open reimplementation of the loader (OpenWebView2Loader):
//   - each channel's install records its version folder in the string value "EBWebView" of
//     Software\Microsoft\EdgeUpdate\ClientState\{channel GUID}, in the 32-bit registry view;
//   - the channel GUIDs below, tried stable first (Canary first under the channel preference);
//   - the folder's last component is the version, which must be at least 86.0.616.0;
//   - the library is <version folder>\EBWebView\<x64|x86|arm64>\EmbeddedBrowserWebView.dll (the
//     same path below a fixed-version browser folder);
//   - its export CreateWebViewEnvironmentWithOptionsInternal takes (a flag the loader always sets,
//     the runtime kind: 0 installed, 1 fixed version, user data folder, options, handler).
// Microsoft's documentation says machine-wide installs are looked for before per-user ones, so
// HKLM is read before HKCU (the reimplementation reads HKCU first).
#include "shell/win/webview2/evergreen_runtime.hpp"

#include <array>
#include <cstdio>
#include <cwchar>

#include "shell/win/webview2/wide_text.hpp"

namespace parvola::win {
namespace {

using webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;
using webview2::ICoreWebView2EnvironmentOptions;

constexpr std::array<const wchar_t*, 5> kChannelGuids = {
    L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",  // stable (the WebView2 Runtime)
    L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}",  // beta
    L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}",  // dev
    L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}",  // canary
    L"{BE59E8FD-089A-411B-A3B0-051D9E417818}",  // internal
};
constexpr wchar_t kClientStateKey[] = L"Software\\Microsoft\\EdgeUpdate\\ClientState\\";
constexpr wchar_t kVersionFolderValue[] = L"EBWebView";
constexpr std::array<unsigned, 4> kMinimumVersion = {86, 0, 616, 0};

#if defined(__aarch64__) || defined(_M_ARM64)
constexpr wchar_t kLibrary[] = L"EBWebView\\arm64\\EmbeddedBrowserWebView.dll";
#elif defined(__x86_64__) || defined(_M_X64)
constexpr wchar_t kLibrary[] = L"EBWebView\\x64\\EmbeddedBrowserWebView.dll";
#else
constexpr wchar_t kLibrary[] = L"EBWebView\\x86\\EmbeddedBrowserWebView.dll";
#endif

// The first parameter is a C++ bool in the reimplementation; passing a whole 1 reads as true
// whether the runtime takes it as a bool or as a BOOL.
using RuntimeCreateFn = HRESULT(STDMETHODCALLTYPE*)(
    BOOL, int runtimeKind, PCWSTR userDataFolder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

bool isFile(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::wstring joinPath(std::wstring folder, const wchar_t* relative) {
    while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
    return folder + L"\\" + relative;
}

// "120.0.2210.91" from the folder's last component; recent enough when it reaches the minimum.
bool isUsableVersionFolder(const std::wstring& folder) {
    std::wstring name = folder;
    while (!name.empty() && (name.back() == L'\\' || name.back() == L'/')) name.pop_back();
    const auto slash = name.find_last_of(L"\\/");
    if (slash != std::wstring::npos) name = name.substr(slash + 1);
    std::array<unsigned, 4> version{};
    wchar_t rest = 0;
    if (std::swscanf(name.c_str(), L"%u.%u.%u.%u%lc", &version[0], &version[1], &version[2],
                     &version[3], &rest) != 4) {
        return false;
    }
    return version >= kMinimumVersion;
}

std::optional<std::wstring> readVersionFolder(HKEY root, const wchar_t* channel) {
    const std::wstring key = std::wstring(kClientStateKey) + channel;
    wchar_t value[MAX_PATH * 2];
    DWORD bytes = sizeof value;
    if (RegGetValueW(root, key.c_str(), kVersionFolderValue, RRF_RT_REG_SZ | RRF_SUBKEY_WOW6432KEY,
                     nullptr, value, &bytes) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return std::wstring(value);
}

}  // namespace

std::expected<std::wstring, Error> findRuntimeLibrary(const RuntimeOverrides& overrides,
                                                      const std::wstring& executableFolder) {
    if (overrides.browserExecutableFolder) {
        std::wstring folder = *overrides.browserExecutableFolder;
        const bool absolute =
            folder.size() > 1 && (folder[1] == L':' || folder.starts_with(L"\\\\"));
        if (!absolute) folder = joinPath(executableFolder, folder.c_str());
        // An Edge browser install is not a runtime the web view may be hosted from.
        if (folder.find(L"\\Edge\\Application\\") != std::wstring::npos) {
            return std::unexpected(Error{"the browser executable folder " + narrow(folder) +
                                         " is a Microsoft Edge install, not a WebView2 runtime"});
        }
        const std::wstring library = joinPath(folder, kLibrary);
        if (!isFile(library)) {
            return std::unexpected(
                Error{"no WebView2 runtime was found in the browser executable "
                      "folder " +
                      narrow(folder)});
        }
        return library;
    }
    for (std::size_t i = 0; i < kChannelGuids.size(); ++i) {
        const wchar_t* channel =
            kChannelGuids[overrides.reverseChannelSearch ? kChannelGuids.size() - 1 - i : i];
        for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
            const auto folder = readVersionFolder(root, channel);
            if (!folder || !isUsableVersionFolder(*folder)) continue;
            const std::wstring library = joinPath(*folder, kLibrary);
            if (isFile(library)) return library;
        }
    }
    return std::unexpected(Error{
        "no WebView2 runtime was found (no WebView2Loader.dll beside the program and no installed "
        "WebView2 runtime); install the WebView2 runtime from Microsoft"});
}

HRESULT callRuntimeCreate(FARPROC create, bool fixedVersion, PCWSTR userDataFolder,
                          ICoreWebView2EnvironmentOptions* options,
                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    const auto function = reinterpret_cast<RuntimeCreateFn>(reinterpret_cast<void*>(create));
    return function(TRUE, fixedVersion ? 1 : 0, userDataFolder, options, handler);
}

}  // namespace parvola::win
