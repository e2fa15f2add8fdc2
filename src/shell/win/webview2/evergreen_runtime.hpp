#pragma once

#include <windows.h>

#include <expected>
#include <string>

#include "core/error.hpp"
#include "shell/win/webview2/runtime_overrides.hpp"
#include "shell/win/webview2/webview2.hpp"

namespace parvola::win {

// What finding and starting the runtime without Microsoft's loader takes beyond the documented
// overrides. Microsoft documents none of it; see evergreen_runtime.cpp for the facts it rests on.

// The runtime library under a fixed-version browser folder (absolute or relative to the
// executable), or else of the first installed channel in search order.
std::expected<std::wstring, Error> findRuntimeLibrary(const RuntimeOverrides& overrides,
                                                      const std::wstring& executableFolder);

// The runtime library's environment-creating export.
inline constexpr char kRuntimeCreateExport[] = "CreateWebViewEnvironmentWithOptionsInternal";

HRESULT callRuntimeCreate(
    FARPROC create, bool fixedVersion, PCWSTR userDataFolder,
    webview2::ICoreWebView2EnvironmentOptions* options,
    webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

}  // namespace parvola::win
