/*
 * Runs the asynchronous chain for one window in three steps. start finds the runtime, merges
 * overrides into a copy of the stored options and begins environment creation. environmentCreated
 * asks the new environment for a controller in m_window, and controllerCreated hands both to
 * m_created. Errors found during start go back to its caller, and every later one goes to m_fail.
 * The completion handlers are made through m_handlers and capture this, so the object has to stay
 * alive until they run; a controller failure reruns start at most once, guarded by m_startedOver.
 */
#include "shell/win/webview2/view_creation.hpp"

#include <cstdio>
#include <string>
#include <utility>

namespace parvola::win {

using namespace webview2;

// Starting over finds the runtime anew: an update may have replaced the version found before.
std::expected<void, Error> ViewCreation::start() {
    auto found = locateRuntime();
    if (!found) return std::unexpected(found.error());
    // A later start replaces the previous entry, so a retry may load a different library or kind.
    m_runtime = std::move(*found);
    // A copy, so m_options stays as given and a second start does not append the override
    // arguments twice.
    EnvironmentOptions applied = m_options;
    applyOverrides(m_runtime, applied.userDataFolder, applied.additionalBrowserArgs);
    const auto options = environmentOptionsObject(applied);
    auto completed = m_handlers.make<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        [this](HRESULT result, ICoreWebView2Environment* created) {
            environmentCreated(result, created);
            return S_OK;
        });
    const PCWSTR userData = applied.userDataFolder ? applied.userDataFolder->c_str() : nullptr;
    const HRESULT hr = createEnvironment(m_runtime, userData, options.Get(), completed.Get());
    // Only a refusal from the call itself lands here; a failure reported later arrives in
    // environmentCreated.
    if (FAILED(hr)) {
        return std::unexpected(
            Error{"no WebView2 runtime could be started (HRESULT " + hresultText(hr) + ")"});
    }
    return {};
}

void ViewCreation::environmentCreated(HRESULT result, ICoreWebView2Environment* created) {
    // A success code with a null environment is reported as E_POINTER, so the message never shows
    // a success code.
    if (FAILED(result) || created == nullptr) {
        m_fail(Error{"no WebView2 runtime could be started (HRESULT " +
                     hresultText(FAILED(result) ? result : E_POINTER) + ")"});
        return;
    }
    // Held so the controller callback passes the host the same environment that made the
    // controller.
    m_environment = created;
    auto completed = m_handlers.make<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        [this](HRESULT hr, ICoreWebView2Controller* made) {
            controllerCreated(hr, made);
            return S_OK;
        });
    const HRESULT hr = m_environment->CreateCoreWebView2Controller(m_window, completed.Get());
    // A refusal from the call itself takes the same retry path as a failure reported through the
    // handler.
    if (FAILED(hr)) controllerFailed(hr);
}

void ViewCreation::controllerCreated(HRESULT result, ICoreWebView2Controller* created) {
    if (FAILED(result) || created == nullptr) {
        controllerFailed(FAILED(result) ? result : E_POINTER);
        return;
    }
    m_created(m_environment, created);
}

// Microsoft: retry a failed creation, starting from a new environment, but not after
// ERROR_INVALID_STATE, which says another instance uses the profile folder with other options:
// no retry changes that.
void ViewCreation::controllerFailed(HRESULT result) {
    const std::string what =
        "the web view could not be created (HRESULT " + hresultText(result) + ")";
    // The flag limits the restart to one per object, and any failure after it is final.
    if (m_startedOver || result == HRESULT_FROM_WIN32(ERROR_INVALID_STATE)) {
        m_fail(Error{what});
        return;
    }
    m_startedOver = true;
    std::fprintf(stderr, "%s; starting over from a new environment\n", what.c_str());
    // The old environment is released before start creates the new one.
    m_environment.Reset();
    // A restart that fails at once reports through m_fail, since the caller of the first start has
    // already returned.
    if (auto started = start(); !started) m_fail(started.error());
}

}  // namespace parvola::win
