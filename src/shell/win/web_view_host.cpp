#include "shell/win/web_view_host.hpp"

#include <shellapi.h>
#include <shlwapi.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <mutex>
#include <utility>
#include <vector>

#include "shell/digest_coordinator.hpp"
#include "shell/message_dispatch.hpp"
#include "shell/request_rewrite.hpp"
#include "shell/start_scripts.hpp"
#include "shell/win/com.hpp"
#include "shell/win/drops.hpp"
#include "shell/win/lockdown.hpp"
#include "shell/win/page_requests.hpp"
#include "shell/win/render_process.hpp"
#include "shell/win/runtime_lookup.hpp"
#include "shell/win/script_dialogs.hpp"
#include "shell/win/webview2.hpp"
#include "shell/win/wide_text.hpp"

namespace parvola::win {

using namespace webview2;

namespace {

// Tasks that worker threads hand to the window's thread: the workers only queue them and wake the
// window, whose thread then runs them, so nothing that talks to the page runs on a worker.
class WindowTasks {
public:
    explicit WindowTasks(HWND window) : m_window(window) {}

    void post(std::function<void()> task) {
        const std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
        // One wake-up covers every task queued before it is handled; a wake-up that could not be
        // posted is tried again with the next task.
        if (!m_wakePending) {
            m_wakePending = PostMessageW(m_window, kPostedTasksMessage, 0, 0) != FALSE;
        }
    }

    std::deque<std::function<void()>> take() {
        const std::lock_guard lock(m_mutex);
        m_wakePending = false;
        return std::exchange(m_tasks, {});
    }

private:
    HWND m_window;
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_tasks;
    bool m_wakePending = false;
};

}  // namespace

struct WebViewHost::State : std::enable_shared_from_this<WebViewHost::State> {
    HWND window = nullptr;
    const AppSettings* settings = nullptr;
    const WindowSettings* windowSettings = nullptr;
    const shell::Builder* builder = nullptr;
    Failure onFailure;
    bool failed = false;
    bool closed = false;

    RuntimeEntry runtime;
    ComPtr<ICoreWebView2Environment> environment;
    ComPtr<ICoreWebView2Controller> controller;
    ComPtr<ICoreWebView2> view;
    ComPtr<ICoreWebView2ExecuteScriptCompletedHandler> ignoreScriptResult;
    std::unique_ptr<shell::MessageDispatcher> dispatcher;
    std::shared_ptr<WindowTasks> tasks;
    std::unique_ptr<shell::DigestCoordinator> digests;
    std::string key;  // the run's key, in the core script and in the dispatch

    std::string origin;         // "https://app.localhost"
    std::string allowedPrefix;  // the origin and "/"
    std::wstring startUri;
    int scriptsPending = 0;
    bool setUpDone = false;
    bool navigated = false;

    std::unique_ptr<PageRequests> requests;
    std::unique_ptr<Lockdown> lockdown;
    std::unique_ptr<ScriptDialogs> dialogs;
    std::unique_ptr<RenderProcess> renderProcess;

    std::unique_ptr<Drops> drops;

    void fail(Error error) {
        if (failed || closed) return;
        failed = true;
        if (onFailure) onFailure(std::move(error));
    }

    // A handler object for interface I that calls function with this state while the host lives.
    template <class I, class F>
    ComPtr<I> handler(F function) {
        return makeHandler<I>([weak = weak_from_this(), function](auto... args) -> HRESULT {
            const auto state = weak.lock();
            if (!state || state->closed) return S_OK;
            return function(*state, args...);
        });
    }

    void environmentCreated(HRESULT result, ICoreWebView2Environment* created);
    void controllerCreated(HRESULT result, ICoreWebView2Controller* created);
    std::expected<void, Error> setUp();
    std::expected<void, Error> applySettings();
    std::expected<void, Error> addStartScripts();
    void maybeNavigate();

    HRESULT receiveMessage(ICoreWebView2WebMessageReceivedEventArgs* args);

    void evaluate(const std::string& script);
    void openExternal(const std::string& target);
    void resize();
    void close();
};

WebViewHost::WebViewHost() : m_state(std::make_shared<State>()) {}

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
    s.origin = shell::pageOrigin(kSchemeName, kLocalHostName, settings.security);
    s.allowedPrefix = s.origin + "/";
    // The start document is the origin itself, which the web view requests as "/".
    s.startUri =
        widen(windowSettings.url == "index.html" ? s.origin : s.allowedPrefix + windowSettings.url);

    auto runtime = locateRuntime();
    if (!runtime) return std::unexpected(runtime.error());
    s.runtime = std::move(*runtime);
    applyOverrides(s.runtime, options.userDataFolder, options.additionalBrowserArgs);

    const auto environmentOptions = environmentOptionsObject(options);
    auto completed = s.handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        [](State& state, HRESULT result, ICoreWebView2Environment* created) {
            state.environmentCreated(result, created);
            return S_OK;
        });
    const PCWSTR userData = options.userDataFolder ? options.userDataFolder->c_str() : nullptr;
    const HRESULT hr =
        createEnvironment(s.runtime, userData, environmentOptions.Get(), completed.Get());
    if (FAILED(hr)) {
        return std::unexpected(
            Error{"no WebView2 runtime could be started (HRESULT " + hresultText(hr) + ")"});
    }
    return {};
}

void WebViewHost::resize() { m_state->resize(); }

void WebViewHost::windowMoved() {
    if (m_state->controller) m_state->controller->NotifyParentWindowPositionChanged();
}

void WebViewHost::showScriptDialog(LPARAM dialog) {
    ScriptDialogs::show(m_state->closed ? nullptr : m_state->window, dialog);
}

void WebViewHost::runPostedTasks() {
    const auto& tasks = m_state->tasks;
    if (!tasks) return;
    for (auto& task : tasks->take()) {
        try {
            task();
        } catch (const std::exception& exception) {
            std::fprintf(stderr, "digest event failed: %s\n", exception.what());
        }
    }
}

void WebViewHost::close() { m_state->close(); }

void WebViewHost::State::environmentCreated(HRESULT result, ICoreWebView2Environment* created) {
    if (FAILED(result) || created == nullptr) {
        fail(Error{"no WebView2 runtime could be started (HRESULT " +
                   hresultText(FAILED(result) ? result : E_POINTER) + ")"});
        return;
    }
    environment = created;
    auto completed = handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        [](State& state, HRESULT hr, ICoreWebView2Controller* made) {
            state.controllerCreated(hr, made);
            return S_OK;
        });
    const HRESULT hr = environment->CreateCoreWebView2Controller(window, completed.Get());
    if (FAILED(hr)) {
        fail(Error{"the web view could not be created (HRESULT " + hresultText(hr) + ")"});
    }
}

void WebViewHost::State::controllerCreated(HRESULT result, ICoreWebView2Controller* created) {
    if (FAILED(result) || created == nullptr) {
        fail(Error{"the web view could not be created (HRESULT " +
                   hresultText(FAILED(result) ? result : E_POINTER) + ")"});
        return;
    }
    controller = created;
    if (const HRESULT hr = controller->get_CoreWebView2(view.GetAddressOf()); FAILED(hr) || !view) {
        fail(Error{"the web view could not be created (HRESULT " + hresultText(hr) + ")"});
        return;
    }
    resize();
    controller->put_IsVisible(TRUE);
    if (auto ready = setUp(); !ready) fail(ready.error());
}

std::expected<void, Error> WebViewHost::State::setUp() {
    if (auto applied = applySettings(); !applied) return applied;
    dialogs = std::make_unique<ScriptDialogs>(window, kScriptDialogMessage);
    if (auto taken = dialogs->attach(view.Get()); !taken) return taken;
    renderProcess = std::make_unique<RenderProcess>([this](Error error) { fail(std::move(error)); });
    if (auto watched = renderProcess->attach(view.Get()); !watched) return watched;
    key = shell::generateRunKey();
    if (auto added = addStartScripts(); !added) return added;

    // The host digests the files dropped on the window itself. Files chosen in the page's file
    // chooser never reach the host here (WebView2 shows its own dialog and hands the page only a
    // File), so those stay with the page's engine.
    auto* state = this;
    tasks = std::make_shared<WindowTasks>(window);
    digests = std::make_unique<shell::DigestCoordinator>(shell::DigestCoordinator::Services{
        .postToWindowThread =
            [queue = tasks](std::function<void()> task) { queue->post(std::move(task)); },
        .deliver =
            [state](std::string_view event, const nlohmann::json& payload) {
                state->evaluate(shell::eventScript(event, payload));
            },
    });

    // Messages into the shared dispatch, which answers through scripts in the page.
    const auto& hooks = builder->automationHooks();
    dispatcher = std::make_unique<shell::MessageDispatcher>(
        key, builder->commandHandler(), settings->openScope,
        shell::ShellServices{
            .evaluate = [state](std::string script) { state->evaluate(script); },
            .openExternal = [state](const std::string& target) { state->openExternal(target); },
            .startWindowDrag =
                [state]() {
                    // Posted, so the move loop does not run inside the runtime's event.
                    ReleaseCapture();
                    PostMessageW(state->window, WM_NCLBUTTONDOWN, HTCAPTION, 0);
                },
            .pageInitialized =
                [state, hook = hooks.pageInitialized](const std::string& url) {
                    // A fresh document knows nothing of earlier runs.
                    if (state->digests) state->digests->cancelAll();
                    if (state->renderProcess) state->renderProcess->pageLoaded();
                    if (hook) hook(url);
                },
            .cancelDigest =
                [state](std::uint64_t run) {
                    if (state->digests) state->digests->cancel(run);
                },
        });
    EventRegistrationToken token{};
    HRESULT hr = view->add_WebMessageReceived(
        handler<ICoreWebView2WebMessageReceivedEventHandler>(
            [](State& s, ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                return s.receiveMessage(args);
            })
            .Get(),
        &token);
    if (FAILED(hr)) return std::unexpected(Error{"cannot register the page's message channel"});

    requests = std::make_unique<PageRequests>(environment, settings->assets, settings->security);
    lockdown = std::make_unique<Lockdown>(Lockdown::Inputs{
        .environment = environment,
        .origin = origin,
        .allowedPrefix = allowedPrefix,
        .openScope = settings->openScope,
        .openLink = [state](const std::string& target) { state->openExternal(target); },
        .pageRequestPrefix = requests->prefix(),
        .answerPage = [pages = requests.get()](Lockdown::RequestArgs* args,
                                               const std::string& uri) {
            return pages->answer(args, uri);
        },
    });
    if (auto locked = lockdown->apply(view.Get()); !locked) return locked;

    if (windowSettings->fileDropEnabled) {
        drops = std::make_unique<Drops>(
            window, Drops::Inputs{
                        .deliver =
                            [state](std::string_view event, const nlohmann::json& payload) {
                                state->evaluate(shell::eventScript(event, payload));
                            },
                        .offer =
                            [state](const std::vector<std::filesystem::path>& files) {
                                try {
                                    if (state->digests) state->digests->offerDrop(files);
                                } catch (const std::exception& exception) {
                                    std::fprintf(stderr, "cannot take the drop: %s\n",
                                                 exception.what());
                                }
                            },
                    });
    }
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
        // alert and confirm become the host's own boxes (ScriptDialogOpening).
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

std::expected<void, Error> WebViewHost::State::addStartScripts() {
    std::vector<std::string> labels;
    for (const auto& each : settings->windows) labels.push_back(each.label);
    const auto scripts = shell::startScripts(shell::StartScriptOptions{
        .nativePostExpression = "((w) => (text) => w.postMessage(text))(window.chrome.webview)",
        .key = key,
        .windowLabels = labels,
        .currentLabel = windowSettings->label,
    });
    // The page is loaded only once every script is in place.
    auto added = handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
        [](State& s, HRESULT result, LPCWSTR) {
            if (FAILED(result)) {
                s.fail(Error{"a start script could not be added (HRESULT " + hresultText(result) +
                             ")"});
                return S_OK;
            }
            --s.scriptsPending;
            s.maybeNavigate();
            return S_OK;
        });
    for (const auto& script : scripts) {
        ++scriptsPending;
        const HRESULT hr =
            view->AddScriptToExecuteOnDocumentCreated(widen(script).c_str(), added.Get());
        if (FAILED(hr)) {
            return std::unexpected(
                Error{"a start script could not be added (HRESULT " + hresultText(hr) + ")"});
        }
    }
    return {};
}

void WebViewHost::State::maybeNavigate() {
    if (!setUpDone || scriptsPending > 0 || navigated || failed) return;
    navigated = true;
    if (const auto& hook = builder->automationHooks().webViewCreated) hook(view.Get(), window);
    if (const HRESULT hr = view->Navigate(startUri.c_str()); FAILED(hr)) {
        fail(Error{"the web view could not load the page (HRESULT " + hresultText(hr) + ")"});
    }
}

HRESULT WebViewHost::State::receiveMessage(ICoreWebView2WebMessageReceivedEventArgs* args) {
    // The event carries only the top frame's messages; the origin check keeps out any document
    // that is not the page, and the key check in the dispatch does the rest.
    LPWSTR source = nullptr;
    if (FAILED(args->get_Source(&source))) return S_OK;
    if (!narrow(takeString(source)).starts_with(allowedPrefix)) return S_OK;
    LPWSTR text = nullptr;
    if (FAILED(args->TryGetWebMessageAsString(&text))) return S_OK;
    const std::string message = narrow(takeString(text));
    try {
        dispatcher->receive(message);
    } catch (const std::exception& exception) {
        std::fprintf(stderr, "command dispatch failed: %s\n", exception.what());
    }
    return S_OK;
}

void WebViewHost::State::evaluate(const std::string& script) {
    if (!view) return;
    if (!ignoreScriptResult) {
        ignoreScriptResult = makeHandler<ICoreWebView2ExecuteScriptCompletedHandler>(
            [](HRESULT, LPCWSTR) { return S_OK; });
    }
    view->ExecuteScript(widen(script).c_str(), ignoreScriptResult.Get());
}

void WebViewHost::State::openExternal(const std::string& target) {
    if (const auto& hook = builder->automationHooks().openExternal) {
        hook(target);
        return;
    }
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(window, L"open", widen(target).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (result <= 32) {
        std::fprintf(stderr, "cannot open %s (error %d)\n", target.c_str(),
                     static_cast<int>(result));
    }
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
    // The digest runs deliver through the view, so their workers stop and are joined first.
    digests.reset();
    if (tasks) tasks->take();
    drops.reset();
    if (controller) controller->Close();
    lockdown.reset();
    requests.reset();
    dialogs.reset();
    renderProcess.reset();
    dispatcher.reset();
    view.Reset();
    controller.Reset();
    environment.Reset();
}

}  // namespace parvola::win
