/*
 * Picks where WebView2 environment creation goes and then starts it. locateRuntime first tries
 * Microsoft's loader DLL from the executable's folder or System32. Only when that is absent does
 * it read the WEBVIEW2_* variables or policy values and load the runtime library that
 * findRuntimeLibrary names. The RuntimeEntry it returns holds the loaded module, the raw create
 * export and, on the runtime path, the overrides it read. Callers run applyOverrides on that entry
 * before passing it to createEnvironment, which casts the export to the loader's signature or
 * hands it to callRuntimeCreate.
 */
#include "shell/win/webview2/runtime_lookup.hpp"

#include <shobjidl.h>

#include <array>
#include <vector>

#include "shell/win/webview2/com.hpp"
#include "shell/win/webview2/evergreen_runtime.hpp"
#include "shell/win/webview2/wide_text.hpp"

namespace parvola::win {
namespace {

using webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;
using webview2::ICoreWebView2EnvironmentOptions;

constexpr wchar_t kLoaderLibrary[] = L"WebView2Loader.dll";
constexpr char kLoaderCreateExport[] = "CreateCoreWebView2EnvironmentWithOptions";
// The trailing backslash lets policyValue append a setting name directly, as in kPolicyKey
// followed by UserDataFolder.
constexpr wchar_t kPolicyKey[] = L"Software\\Policies\\Microsoft\\Edge\\WebView2\\";

using LoaderCreateFn = HRESULT(STDMETHODCALLTYPE*)(
    PCWSTR browserExecutableFolder, PCWSTR userDataFolder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

std::optional<std::wstring> environmentVariable(const wchar_t* name) {
    // With no buffer the call returns the size needed including the terminating null, or 0 when
    // the variable is not set, which becomes nullopt.
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) return std::nullopt;
    std::wstring value(size, L'\0');
    // The second call returns the count without the null, so the resize drops the terminator; e.g.
    // a four-character value needs 5 and writes 4.
    const DWORD written = GetEnvironmentVariableW(name, value.data(), size);
    value.resize(written);
    return value;
}

// Paths of the running executable (null module handle) of any length: GetModuleFileNameW returns
// the full buffer size when it truncates, so the buffer doubles until the result is shorter than
// it. E.g. a 300-character path gives 260 at MAX_PATH, then 300 at 520, and is cut to 300.
std::wstring modulePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// Everything before the last backslash or slash, or an empty string when the path has neither.
std::wstring folderOf(const std::wstring& path) {
    const auto slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

// Everything after the last separator, or the whole path when there is none.
std::wstring fileNameOf(const std::wstring& path) {
    const auto slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// The value names a policy may be filed under for this process, most specific first.
std::vector<std::wstring> policyValueNames() {
    std::vector<std::wstring> names;
    PWSTR appId = nullptr;
    // The explicit AppUserModelID is the most specific name, but a process that never set one has
    // none, so only a successful, non-null result is used.
    if (SUCCEEDED(GetCurrentProcessExplicitAppUserModelID(&appId)) && appId != nullptr) {
        names.emplace_back(appId);
    }
    // CoTaskMemFree accepts null, so this runs whether or not the call handed back a string.
    CoTaskMemFree(appId);
    names.push_back(fileNameOf(modulePath()));
    names.emplace_back(L"*");
    return names;
}

// HKLM is searched before HKCU, and each root in the order of names; the first value that reads
// wins. A REG_DWORD comes back as decimal text so callers compare strings only, e.g. a DWORD 1
// becomes "1".
std::optional<std::wstring> policyValue(const wchar_t* setting,
                                        const std::vector<std::wstring>& names) {
    const std::wstring key = std::wstring(kPolicyKey) + setting;
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        for (const auto& name : names) {
            DWORD type = 0;
            DWORD bytes = 0;
            // This first call only measures the value; a missing key, a missing value or a type
            // other than string or DWORD moves on to the next name.
            if (RegGetValueW(root, key.c_str(), name.c_str(), RRF_RT_REG_SZ | RRF_RT_REG_DWORD,
                             &type, nullptr, &bytes) != ERROR_SUCCESS) {
                continue;
            }
            // One spare zeroed wchar_t past the measured size, so the string built below always
            // finds a null inside the buffer.
            std::vector<BYTE> data(bytes + sizeof(wchar_t));
            // bytes still holds the first call's size, so this read never writes into the spare
            // wchar_t; a value that grew in between fails here and the next name is tried.
            if (RegGetValueW(root, key.c_str(), name.c_str(), RRF_RT_REG_SZ | RRF_RT_REG_DWORD,
                             &type, data.data(), &bytes) != ERROR_SUCCESS) {
                continue;
            }
            if (type == REG_DWORD) {
                return std::to_wstring(*reinterpret_cast<const DWORD*>(data.data()));
            }
            return std::wstring(reinterpret_cast<const wchar_t*>(data.data()));
        }
    }
    return std::nullopt;
}

}  // namespace

// One WEBVIEW2_* variable being set is enough for all four settings to come from the environment,
// with unset ones left empty. E.g. with only WEBVIEW2_USER_DATA_FOLDER set, a policy's
// BrowserExecutableFolder is ignored.
RuntimeOverrides readRuntimeOverrides() {
    RuntimeOverrides overrides;
    const auto folder = environmentVariable(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER");
    const auto userData = environmentVariable(L"WEBVIEW2_USER_DATA_FOLDER");
    const auto arguments = environmentVariable(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS");
    const auto channel = environmentVariable(L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE");
    if (folder || userData || arguments || channel) {
        overrides.browserExecutableFolder = folder;
        overrides.userDataFolder = userData;
        overrides.additionalBrowserArguments = arguments;
        // Only the exact text "1" reverses the search; an unset variable is an empty optional,
        // which never equals it.
        overrides.reverseChannelSearch = channel == L"1";
        return overrides;
    }
    // The policies are read only when no variable is set.
    const auto names = policyValueNames();
    overrides.browserExecutableFolder = policyValue(L"BrowserExecutableFolder", names);
    overrides.userDataFolder = policyValue(L"UserDataFolder", names);
    overrides.additionalBrowserArguments = policyValue(L"AdditionalBrowserArguments", names);
    // A DWORD 1 and a string "1" both reach this comparison as "1" through policyValue.
    overrides.reverseChannelSearch = policyValue(L"ReleaseChannelPreference", names) == L"1";
    return overrides;
}

std::expected<RuntimeEntry, Error> locateRuntime() {
    RuntimeEntry entry;
    // Only the executable's folder and the system folder are searched, never the current
    // directory or PATH, so no stray copy of the loader can be planted next to a document.
    entry.module =
        LoadLibraryExW(kLoaderLibrary, nullptr,
                       LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    // Once the loader is found, no override is read and entry.overrides stays default, because the
    // loader applies the overrides itself.
    if (entry.module != nullptr) {
        entry.kind = RuntimeEntry::Kind::MicrosoftLoader;
        // Only the file name is recorded, not the folder the search found it in.
        entry.path = kLoaderLibrary;
        entry.create = GetProcAddress(entry.module, kLoaderCreateExport);
        if (entry.create == nullptr) {
            return std::unexpected(Error{
                "WebView2Loader.dll does not export CreateCoreWebView2EnvironmentWithOptions"});
        }
        return entry;
    }

    entry.overrides = readRuntimeOverrides();
    auto library = findRuntimeLibrary(entry.overrides, folderOf(modulePath()));
    if (!library) return std::unexpected(library.error());
    // A fixed-version folder override alone decides the kind, which createEnvironment later turns
    // into the fixedVersion flag.
    entry.kind = entry.overrides.browserExecutableFolder ? RuntimeEntry::Kind::FixedVersionRuntime
                                                         : RuntimeEntry::Kind::InstalledRuntime;
    entry.path = *library;
    // A full path; the library's own folder is searched for what it loads in turn.
    entry.module = LoadLibraryExW(library->c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (entry.module == nullptr) {
        return std::unexpected(Error{"the WebView2 runtime library " + narrow(*library) +
                                     " could not be loaded (error " +
                                     std::to_string(GetLastError()) + ")"});
    }
    entry.create = GetProcAddress(entry.module, kRuntimeCreateExport);
    if (entry.create == nullptr) {
        return std::unexpected(Error{"the WebView2 runtime library " + narrow(*library) +
                                     " has no environment entry point"});
    }
    return entry;
}

void applyOverrides(const RuntimeEntry& entry, std::optional<std::wstring>& userDataFolder,
                    std::wstring& additionalBrowserArguments) {
    // Nothing is merged for the loader, because it reads the same overrides on its own.
    if (entry.kind == RuntimeEntry::Kind::MicrosoftLoader) return;
    if (entry.overrides.userDataFolder) userDataFolder = entry.overrides.userDataFolder;
    // Extra arguments are appended after one space, e.g. "--a" and an override "--b" give "--a
    // --b"; an empty or absent override adds nothing.
    if (const auto& extra = entry.overrides.additionalBrowserArguments; extra && !extra->empty()) {
        if (!additionalBrowserArguments.empty()) additionalBrowserArguments += L' ';
        additionalBrowserArguments += *extra;
    }
}

HRESULT createEnvironment(const RuntimeEntry& entry, PCWSTR userDataFolder,
                          ICoreWebView2EnvironmentOptions* options,
                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    if (entry.kind == RuntimeEntry::Kind::MicrosoftLoader) {
        // FARPROC and LoaderCreateFn are unrelated function pointer types, so the cast goes
        // through void*.
        const auto create = reinterpret_cast<LoaderCreateFn>(reinterpret_cast<void*>(entry.create));
        // No browser folder is passed, leaving the loader to pick the runtime through its own
        // override and channel handling.
        return create(nullptr, userDataFolder, options, handler);
    }
    return callRuntimeCreate(entry.create, entry.kind == RuntimeEntry::Kind::FixedVersionRuntime,
                             userDataFolder, options, handler);
}

}  // namespace parvola::win
