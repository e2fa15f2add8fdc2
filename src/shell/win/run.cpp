// The Win32 backend of the window shell: DPI awareness, one top-level window per WindowSettings,
// the web view host of each, and the message loop on the calling thread.
#include <ole2.h>
#include <windows.h>

#include <cmath>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "shell/shell.hpp"
#include "shell/win/chosen_files.hpp"
#include "shell/win/web_view_host.hpp"
#include "shell/win/webview2/wide_text.hpp"
#include "shell/win/window_icon.hpp"

// The CRT's default math-error handler carries English message text into every executable; the
// program never relies on it, so the standard results of the math functions stand.
extern "C" int _matherr(struct _exception*) { return 0; }

namespace parvola::shell {
namespace {

using win::WebViewHost;
using win::widen;

constexpr wchar_t kWindowClass[] = L"ParvolaWindow";
constexpr UINT kDefaultDpi = USER_DEFAULT_SCREEN_DPI;

// Calls that newer Windows versions have; looked up so the image still starts on older ones.
struct DpiApi {
    using SetContextFn = BOOL(WINAPI*)(HANDLE);
    using DpiForWindowFn = UINT(WINAPI*)(HWND);
    using AdjustForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    SetContextFn setProcessContext = nullptr;
    DpiForWindowFn dpiForWindow = nullptr;
    AdjustForDpiFn adjustRectForDpi = nullptr;

    static const DpiApi& get() {
        static const DpiApi api = [] {
            DpiApi a;
            HMODULE user32 = GetModuleHandleW(L"user32.dll");
            auto find = [&](const char* name) {
                return reinterpret_cast<void*>(GetProcAddress(user32, name));
            };
            a.setProcessContext =
                reinterpret_cast<SetContextFn>(find("SetProcessDpiAwarenessContext"));
            a.dpiForWindow = reinterpret_cast<DpiForWindowFn>(find("GetDpiForWindow"));
            a.adjustRectForDpi = reinterpret_cast<AdjustForDpiFn>(find("AdjustWindowRectExForDpi"));
            return a;
        }();
        return api;
    }
};

void requestPerMonitorDpiAwareness() {
    const DpiApi& api = DpiApi::get();
    if (api.setProcessContext == nullptr) return;
    // Per-monitor v2 first (also scales the non-client area), then the first per-monitor mode.
    if (!api.setProcessContext(reinterpret_cast<HANDLE>(-4))) {
        api.setProcessContext(reinterpret_cast<HANDLE>(-3));
    }
}

UINT dpiOf(HWND hwnd) {
    if (const auto fn = DpiApi::get().dpiForWindow) {
        if (const UINT dpi = fn(hwnd)) return dpi;
    }
    HDC dc = GetDC(hwnd);
    const int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSX) : 0;
    if (dc) ReleaseDC(hwnd, dc);
    return dpi > 0 ? static_cast<UINT>(dpi) : kDefaultDpi;
}

int toPhysical(double logical, UINT dpi) {
    return static_cast<int>(std::lround(logical * dpi / kDefaultDpi));
}

// The outer size whose client area is width x height logical pixels at dpi.
SIZE outerSize(double width, double height, DWORD style, DWORD exStyle, UINT dpi) {
    RECT rect{0, 0, toPhysical(width, dpi), toPhysical(height, dpi)};
    if (const auto fn = DpiApi::get().adjustRectForDpi) {
        fn(&rect, style, FALSE, exStyle, dpi);
    } else {
        AdjustWindowRectEx(&rect, style, FALSE, exStyle);
    }
    return {rect.right - rect.left, rect.bottom - rect.top};
}

struct App;

struct Window {
    App* app = nullptr;
    const WindowSettings* settings = nullptr;
    HWND hwnd = nullptr;
    HICON icon = nullptr;
    WebViewHost host;
    DWORD style = 0;
    DWORD exStyle = 0;

    ~Window() {
        host.close();
        if (hwnd != nullptr) {
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            DestroyWindow(hwnd);
        }
        if (icon != nullptr) DestroyIcon(icon);
    }
};

struct App {
    const Builder* builder = nullptr;
    int openWindows = 0;
    std::optional<Error> fatal;
    std::vector<std::unique_ptr<Window>> windows;

    // A window whose start-up fails late ends the whole run through the fatal path.
    void fail(Error error) {
        if (!fatal) fatal = std::move(error);
        PostQuitMessage(0);
    }
};

LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* window = reinterpret_cast<Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (window == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);

    switch (message) {
        case WM_DPICHANGED: {
            const auto* suggested = reinterpret_cast<const RECT*>(lParam);
            SetWindowPos(hwnd, nullptr, suggested->left, suggested->top,
                         suggested->right - suggested->left, suggested->bottom - suggested->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_SIZE:
            window->host.sizeChanged(wParam == SIZE_MINIMIZED);
            return 0;
        case WM_MOVE:
            window->host.windowMoved();
            return 0;
        case WM_ACTIVATE:
            // DefWindowProc gives the focus to this window when it is activated, not minimised;
            // from there it goes on into the page. A window activated while minimised gets it on
            // restore.
            if (LOWORD(wParam) != WA_INACTIVE && HIWORD(wParam) == 0) {
                const LRESULT result = DefWindowProcW(hwnd, message, wParam, lParam);
                window->host.focusView();
                return result;
            }
            break;
        case WM_SETFOCUS:
            // Activation (Alt+Tab, a click, a closed dialog) puts the focus on this window; the
            // page is where the keyboard belongs.
            window->host.focusView();
            return 0;
        case WM_QUERYENDSESSION:
            // Nothing is ever unsaved: the session may end.
            return TRUE;
        case WM_ENDSESSION:
            // The system may end the process any time after this returns, so the web view and
            // the digest runs are closed now and the window goes as if it had been closed.
            if (wParam) DestroyWindow(hwnd);
            return 0;
        case win::kScriptDialogMessage:
            window->host.showScriptDialog(lParam);
            return 0;
        case win::kPostedTasksMessage:
            window->host.runPostedTasks();
            return 0;
        case win::kFileDialogMessage:
            window->host.showFileDialog(lParam);
            return 0;
        case WM_GETMINMAXINFO: {
            auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
            const WindowSettings& s = *window->settings;
            const UINT dpi = dpiOf(hwnd);
            if (s.minWidth || s.minHeight) {
                const SIZE min = outerSize(s.minWidth.value_or(0), s.minHeight.value_or(0),
                                           window->style, window->exStyle, dpi);
                if (s.minWidth) info->ptMinTrackSize.x = min.cx;
                if (s.minHeight) info->ptMinTrackSize.y = min.cy;
            }
            if (s.maxWidth || s.maxHeight) {
                const SIZE max = outerSize(s.maxWidth.value_or(0), s.maxHeight.value_or(0),
                                           window->style, window->exStyle, dpi);
                if (s.maxWidth) info->ptMaxTrackSize.x = max.cx;
                if (s.maxHeight) info->ptMaxTrackSize.y = max.cy;
            }
            return 0;
        }
        case WM_CLOSE:
            if (!window->settings->closable) return 0;
            break;
        case WM_DESTROY:
            // The web view goes first, while its child windows still exist.
            window->host.close();
            window->hwnd = nullptr;
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            if (--window->app->openWindows == 0) PostQuitMessage(0);
            return 0;
        default:
            break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

std::expected<void, Error> registerWindowClass(HINSTANCE instance) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = windowProc;
    wc.hInstance = instance;
    // No class icons: the window's own icon comes from the settings' pixels.
    wc.hIcon = nullptr;
    wc.hIconSm = nullptr;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kWindowClass;
    if (RegisterClassExW(&wc) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        return std::unexpected(Error{"the window class could not be registered (error " +
                                     std::to_string(GetLastError()) + ")"});
    }
    return {};
}

std::expected<void, Error> createWindow(App& app, Window& window, const AppSettings& settings,
                                        HINSTANCE instance) {
    const WindowSettings& s = *window.settings;
    DWORD style = s.decorations ? WS_OVERLAPPEDWINDOW : (WS_POPUP | WS_THICKFRAME | WS_SYSMENU);
    if (!s.resizable) style &= ~WS_THICKFRAME;
    if (!s.maximizable) style &= ~WS_MAXIMIZEBOX;
    if (!s.minimizable) style &= ~WS_MINIMIZEBOX;
    DWORD exStyle = 0;
    if (s.alwaysOnTop) exStyle |= WS_EX_TOPMOST;
    if (s.skipTaskbar) exStyle |= WS_EX_TOOLWINDOW;
    window.style = style;
    window.exStyle = exStyle;

    const std::wstring title = widen(s.title);
    window.hwnd =
        CreateWindowExW(exStyle, kWindowClass, title.c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, &window);
    if (window.hwnd == nullptr) {
        return std::unexpected(Error{"the window \"" + s.label + "\" could not be created (error " +
                                     std::to_string(GetLastError()) + ")"});
    }
    ++app.openWindows;

    // The window now sits on a monitor; size its client area for that monitor's scale.
    const UINT dpi = dpiOf(window.hwnd);
    const SIZE size = outerSize(s.width, s.height, style, exStyle, dpi);
    UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
    int x = 0, y = 0;
    if (s.x && s.y) {
        x = toPhysical(*s.x, dpi);
        y = toPhysical(*s.y, dpi);
    } else if (s.center) {
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        GetMonitorInfoW(MonitorFromWindow(window.hwnd, MONITOR_DEFAULTTONEAREST), &monitor);
        const RECT& work = monitor.rcWork;
        x = work.left + (work.right - work.left - size.cx) / 2;
        y = work.top + (work.bottom - work.top - size.cy) / 2;
    } else {
        flags |= SWP_NOMOVE;
    }
    SetWindowPos(window.hwnd, nullptr, x, y, size.cx, size.cy, flags);

    auto icon = parvola::win::createIcon(settings.defaultWindowIcon);
    if (!icon) return std::unexpected(icon.error());
    window.icon = *icon;
    SendMessageW(window.hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(window.icon));
    SendMessageW(window.hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(window.icon));
    if (s.contentProtected) SetWindowDisplayAffinity(window.hwnd, WDA_MONITOR);

    auto options = parvola::win::prepareEnvironment(settings, s);
    if (!options) return std::unexpected(options.error());
    auto started = window.host.start(window.hwnd, settings, s, *app.builder, std::move(*options),
                                     [&app](Error error) { app.fail(std::move(error)); });
    if (!started) return std::unexpected(started.error());

    if (s.visible) {
        ShowWindow(window.hwnd,
                   s.maximized ? SW_SHOWMAXIMIZED : (s.focus ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE));
        UpdateWindow(window.hwnd);
        if (s.focus) SetForegroundWindow(window.hwnd);
    }
    return {};
}

// OLE (and with it COM) on this thread for the web view and drag and drop; undone on return.
struct OleScope {
    HRESULT hr = OleInitialize(nullptr);
    ~OleScope() {
        if (SUCCEEDED(hr)) OleUninitialize();
    }
};

}  // namespace

std::expected<int, Error> run(Builder builder, AppSettings settings) {
    requestPerMonitorDpiAwareness();
    const OleScope ole;
    if (FAILED(ole.hr)) return std::unexpected(Error{"OLE could not be initialised"});

    HINSTANCE instance = GetModuleHandleW(nullptr);
    if (auto registered = registerWindowClass(instance); !registered) {
        return std::unexpected(registered.error());
    }

    App app;
    app.builder = &builder;
    for (const WindowSettings& windowSettings : settings.windows) {
        auto& window = app.windows.emplace_back(std::make_unique<Window>());
        window->app = &app;
        window->settings = &windowSettings;
        if (auto created = createWindow(app, *window, settings, instance); !created) {
            return std::unexpected(created.error());
        }
    }
    if (app.openWindows == 0) return 0;

    MSG msg;
    for (;;) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) break;  // WM_QUIT: the last window closed, or someone asked to quit
        if (got == -1) {
            return std::unexpected(
                Error{"the message loop failed (error " + std::to_string(GetLastError()) + ")"});
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    if (app.fatal) return std::unexpected(std::move(*app.fatal));
    return 0;
}

}  // namespace parvola::shell
