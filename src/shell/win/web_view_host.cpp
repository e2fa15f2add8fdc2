#include "shell/win/web_view_host.hpp"

#include <shellapi.h>

#include <cstdio>
#include <filesystem>
#include <utility>

#include "shell/rules/browser_restarts.hpp"
#include "shell/session/page_session.hpp"
#include "shell/session/start_uri.hpp"
#include "shell/win/chosen_files.hpp"
#include "shell/win/drops.hpp"
#include "shell/win/lockdown.hpp"
#include "shell/win/page_channel.hpp"
#include "shell/win/page_requests.hpp"
#include "shell/win/render_process.hpp"
#include "shell/win/request_rewrite.hpp"
#include "shell/win/script_dialogs.hpp"
#include "shell/win/view_focus.hpp"
#include "shell/win/webview2/com.hpp"
#include "shell/win/webview2/view_creation.hpp"
#include "shell/win/webview2/webview2.hpp"
#include "shell/win/webview2/webview_environment.hpp"
#include "shell/win/webview2/wide_text.hpp"
#include "shell/win/window_tasks.hpp"

namespace parvola::win {

using namespace webview2;

// What the host holds: the settings it was started with, the web view's objects, and the parts it
// connects to the page session, whose backend it is. Every member function but
// postToWindowThread runs on the window's thread.
struct WebViewHost::State final : shell::PageBackend {
    HWND window = nullptr;
    const AppSettings* settings = nullptr;
    const WindowSettings* windowSettings = nullptr;
    const shell::Builder* builder = nullptr;
    Failure onFailure;
    bool failed = false;
    bool closed = false;

    std::string origin;         // "https://app.localhost"
    std::string allowedPrefix;  // the origin and "/"
    std::wstring startUri;
    bool setUpDone = false;
    bool scriptsReady = false;
    bool navigated = false;
    bool minimised = false;
    EnvironmentOptions options;  // kept for a new environment after the browser process exited
    shell::BrowserRestarts restarts;

    std::unique_ptr<ViewCreation> creation;
    ComPtr<ICoreWebView2Environment> environment;
    ComPtr<ICoreWebView2Controller> controller;
    ComPtr<ICoreWebView2> view;

    std::shared_ptr<WindowTasks> tasks;
    std::unique_ptr<shell::PageSession> session;
    std::unique_ptr<PageChannel> channel;
    std::unique_ptr<PageRequests> requests;
    std::unique_ptr<Lockdown> lockdown;
    std::unique_ptr<ScriptDialogs> dialogs;
    std::unique_ptr<RenderProcess> renderProcess;
    std::unique_ptr<Drops> drops;
    std::unique_ptr<ViewFocus> focus;

    void viewCreated(ComPtr<ICoreWebView2Environment> created,
                     ComPtr<ICoreWebView2Controller> made);
    std::expected<void, Error> setUp();
    std::expected<void, Error> applySettings();
    void maybeNavigate();
    void sizeChanged(bool nowMinimised);
    void resize();
    void startCreation();
    void browserExited(shell::BrowserExit exit);
    void tearDown();
    void close();

    // What the page session asks of this platform.
    void runScript(const std::string& script) override {
        if (channel) channel->evaluate(script);
    }
    void postToWindowThread(std::function<void()> task) override { tasks->post(std::move(task)); }
    void showFileDialog(const shell::AcceptFilter& filter, FileDialogAnswer answer) override {
        requestFileDialog(window, filter, std::move(answer));
    }
    void showSaveDialog(const std::string& suggestedName,
                        const std::optional<std::filesystem::path>& folder,
                        FileDialogAnswer answer) override {
        requestSaveDialog(window, suggestedName, folder, std::move(answer));
    }
    void reload() override {
        if (view) view->Reload();
    }
    void openExternal(const std::string& target) override;
    void startWindowDrag() override {
        // Posted, so the move loop does not run inside the runtime's event.
        ReleaseCapture();
        PostMessageW(window, WM_NCLBUTTONDOWN, HTCAPTION, 0);
    }
    void fail(Error error) override {
        if (failed || closed) return;
        failed = true;
        if (onFailure) onFailure(std::move(error));
    }
    // A page that loaded after its render process was replaced sits in new windows of the
    // runtime's: they get the keyboard focus they lost and, on a runtime older than 113, the
    // host's drop target again.
    void pageLoaded() override {
        restarts.pageLoaded();
        if (drops) drops->takeOverAgain();
        focusView();
    }

    bool runtimeLetsPageTakeDrops() const {
        LPWSTR version = nullptr;
        if (!environment || FAILED(environment->get_BrowserVersionString(&version))) return false;
        return pageTakesDrops(takeString(version));
    }

    void focusView() {
        if (closed || minimised || !focus) return;
        focus->give();
    }
};

WebViewHost::WebViewHost() : m_state(std::make_unique<State>()) {}

WebViewHost::~WebViewHost() { close(); }

std::expected<void, Error> WebViewHost::start(HWND window, const AppSettings& settings,
                                              const WindowSettings& windowSettings,
                                              const shell::Builder& builder,
                                              EnvironmentOptions options, Failure onFailure) {
    State& s = *m_state;
    s.window = window;
    s.settings = &settings;
    s.windowSettings = &windowSettings;
    s.builder = &builder;
    s.onFailure = std::move(onFailure);
    s.origin = pageOrigin(kSchemeName, kLocalHostName, settings.security);
    s.allowedPrefix = s.origin + "/";
    s.startUri = widen(shell::startUri(s.origin, windowSettings.url));

    s.options = std::move(options);
    s.tasks = std::make_shared<WindowTasks>(window, kPostedTasksMessage);
    s.startCreation();
    return s.creation->start();
}

void WebViewHost::State::startCreation() {
    creation = std::make_unique<ViewCreation>(
        window, options,
        [this](ComPtr<ICoreWebView2Environment> created, ComPtr<ICoreWebView2Controller> made) {
            viewCreated(std::move(created), std::move(made));
        },
        [this](Error error) { fail(std::move(error)); });
}

// Microsoft: after the browser process exited the web view is closed, and the app must create a
// new one from a new environment. The page starts over, as on a reload. Every window whose web
// view shares that browser process (one profile folder) makes its own new one, once.
void WebViewHost::State::browserExited(shell::BrowserExit exit) {
    if (failed) return;
    switch (restarts.exited(exit)) {
        case shell::BrowserExitAction::Ignore:
            return;
        case shell::BrowserExitAction::GiveUp:
            fail(Error{"the WebView2 browser process exited and no new web view could take over"});
            return;
        case shell::BrowserExitAction::Restart:
            break;
    }
    std::fprintf(stderr, "the WebView2 browser process exited; starting a new web view\n");
    // Posted: the old view's objects go outside the runtime's own event.
    tasks->post([this] {
        if (closed || failed) return;
        tearDown();
        startCreation();
        if (auto started = creation->start(); !started) fail(started.error());
    });
}

void WebViewHost::sizeChanged(bool minimised) { m_state->sizeChanged(minimised); }

void WebViewHost::windowMoved() {
    if (m_state->controller) m_state->controller->NotifyParentWindowPositionChanged();
}

void WebViewHost::showScriptDialog(LPARAM dialog) {
    ScriptDialogs::show(m_state->closed ? nullptr : m_state->window, dialog);
    focusView();
}

void WebViewHost::focusView() { m_state->focusView(); }

void WebViewHost::runPostedTasks() {
    if (m_state->tasks) m_state->tasks->runQueued();
}

void WebViewHost::showFileDialog(LPARAM request) {
    // The window may close while the dialog is open; its answer then goes nowhere.
    showRequestedFileDialog(m_state->window, request,
                            [state = m_state.get()] { return state->closed || !state->session; });
    focusView();
}

void WebViewHost::close() { m_state->close(); }

void WebViewHost::State::viewCreated(ComPtr<ICoreWebView2Environment> created,
                                     ComPtr<ICoreWebView2Controller> made) {
    environment = std::move(created);
    controller = std::move(made);
    if (const HRESULT hr = controller->get_CoreWebView2(view.GetAddressOf()); FAILED(hr) || !view) {
        fail(Error{"the web view could not be created (HRESULT " + hresultText(hr) + ")"});
        return;
    }
    restarts.viewMade();
    resize();
    controller->put_IsVisible(minimised ? FALSE : TRUE);
    if (auto ready = setUp(); !ready) fail(ready.error());
}

// Makes the parts and connects them to the view and the session; the page is loaded once all
// are in place.
std::expected<void, Error> WebViewHost::State::setUp() {
    if (auto applied = applySettings(); !applied) return applied;

    // The host digests the files chosen in its own dialog and dropped on the window itself; the
    // page never opens its file input here, so WebView2's own dialog is never shown.
    session = std::make_unique<shell::PageSession>(
        *this, shell::PageSession::optionsFor(*settings, *windowSettings, *builder));
    // From runtime 113 the page takes drops itself and sends the dropped files to the host; the
    // runtime's windows keep their own drop target, however often it renews them. Only an older
    // runtime's drops need the host's own target swapped in on those windows.
    const bool pageDrops = windowSettings->fileDropEnabled && runtimeLetsPageTakeDrops();
    channel = std::make_unique<PageChannel>(
        *session, PageChannel::Inputs{
                      .allowedPrefix = allowedPrefix,
                      .pageTakesDrops = pageDrops,
                      .ready =
                          [this] {
                              scriptsReady = true;
                              maybeNavigate();
                          },
                      .fail = [this](Error error) { fail(std::move(error)); },
                  });
    if (auto opened = channel->open(view.Get()); !opened) return opened;

    requests = std::make_unique<PageRequests>(environment, settings->assets, settings->security);
    lockdown = std::make_unique<Lockdown>(Lockdown::Inputs{
        .environment = environment,
        .origin = origin,
        .openScope = settings->openScope,
        .openLink = [pageSession = session.get()](
                        const std::string& target) { pageSession->openExternal(target); },
        .pageRequestPrefix = requests->prefix(),
        .answerPage = [pages = requests.get()](
                          Lockdown::RequestArgs* args,
                          const std::string& uri) { return pages->answer(args, uri); },
    });
    if (auto locked = lockdown->apply(view.Get()); !locked) return locked;

    dialogs = std::make_unique<ScriptDialogs>(window, kScriptDialogMessage);
    if (auto taken = dialogs->attach(view.Get()); !taken) return taken;
    renderProcess = std::make_unique<RenderProcess>(
        *session, [this](shell::BrowserExit exit) { browserExited(exit); });
    if (auto watched = renderProcess->attach(view.Get(), environment.Get()); !watched) {
        return watched;
    }

    if (windowSettings->fileDropEnabled && !pageDrops) {
        drops = std::make_unique<Drops>(window, *session);
    }
    focus = std::make_unique<ViewFocus>(
        window, [queue = tasks](std::function<void()> task) { queue->post(std::move(task)); });
    if (auto followed = focus->attach(controller); !followed) return followed;
    if (windowSettings->focus) controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);

    setUpDone = true;
    maybeNavigate();
    return {};
}

std::expected<void, Error> WebViewHost::State::applySettings() {
    ComPtr<ICoreWebView2Settings> webSettings;
    if (FAILED(view->get_Settings(webSettings.GetAddressOf())) || !webSettings) {
        return std::unexpected(Error{"the web view's settings could not be read"});
    }
    const HRESULT results[] = {
        webSettings->put_IsStatusBarEnabled(FALSE),
        webSettings->put_AreDefaultContextMenusEnabled(TRUE),
        webSettings->put_IsZoomControlEnabled(FALSE),
        webSettings->put_AreDevToolsEnabled(FALSE),
        // alert and confirm become the host's own boxes (script_dialogs).
        webSettings->put_AreDefaultScriptDialogsEnabled(FALSE),
    };
    for (const HRESULT hr : results) {
        if (FAILED(hr)) {
            return std::unexpected(Error{"the web view's settings could not be applied (HRESULT " +
                                         hresultText(hr) + ")"});
        }
    }
    // Runtimes older than the fifth settings version cannot switch pinch zoom off.
    if (auto fifth = queryInterface<ICoreWebView2Settings5>(webSettings.Get())) {
        fifth->put_IsPinchZoomEnabled(FALSE);
    }
    if (windowSettings->userAgent) {
        if (auto second = queryInterface<ICoreWebView2Settings2>(webSettings.Get())) {
            second->put_UserAgent(widen(*windowSettings->userAgent).c_str());
        }
    }
    return {};
}

void WebViewHost::State::maybeNavigate() {
    if (!setUpDone || !scriptsReady || navigated || failed) return;
    navigated = true;
    if (const auto& hook = builder->automationHooks().webViewCreated) hook(view.Get(), window);
    if (const HRESULT hr = view->Navigate(startUri.c_str()); FAILED(hr)) {
        fail(Error{"the web view could not load the page (HRESULT " + hresultText(hr) + ")"});
    }
}

void WebViewHost::State::openExternal(const std::string& target) {
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(window, L"open", widen(target).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (result <= 32) {
        std::fprintf(stderr, "cannot open %s (error %d)\n", target.c_str(),
                     static_cast<int>(result));
    }
}

// A minimised window's web view gets no window messages, so it is hidden (and renders nothing)
// until the window is restored.
void WebViewHost::State::sizeChanged(bool nowMinimised) {
    const bool changed = nowMinimised != minimised;
    minimised = nowMinimised;
    if (!controller) return;
    if (changed) controller->put_IsVisible(minimised ? FALSE : TRUE);
    if (minimised) return;
    resize();
    // A restored window may be activated while still minimised, when it takes no focus.
    if (changed) focusView();
}

void WebViewHost::State::resize() {
    if (!controller) return;
    RECT bounds{};
    GetClientRect(window, &bounds);
    controller->put_Bounds(bounds);
}

void WebViewHost::State::close() {
    if (closed) return;
    closed = true;
    restarts.closing();
    tearDown();
}

// Everything of the current web view goes; the window and its task queue stay.
void WebViewHost::State::tearDown() {
    setUpDone = scriptsReady = navigated = false;
    creation.reset();
    drops.reset();
    focus.reset();
    if (controller) controller->Close();
    renderProcess.reset();
    dialogs.reset();
    lockdown.reset();
    requests.reset();
    channel.reset();
    // Last of what talks to the page: nothing hands the session news any more. Its runs stop, and
    // the tasks they queued are dropped.
    session.reset();
    if (tasks) tasks->take();
    view.Reset();
    controller.Reset();
    environment.Reset();
}

}  // namespace parvola::win
