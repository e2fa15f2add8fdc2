// A stand-in for the WebView2 runtime, for tests only. Built as one DLL that exports both the
// loader's CreateCoreWebView2EnvironmentWithOptions (copied as WebView2Loader.dll) and the runtime
// library's internal entry (copied as EmbeddedBrowserWebView.dll). It implements the environment,
// controller, web view, settings, requests, responses and event arguments far enough to play a
// page against the real Parvola.exe, and reports on stderr, each line starting "stand-in: ".
//
// PARVOLA_STAND_IN selects what it does:
//   (unset)        never completes environment creation, like a runtime that is still starting;
//   refuse         fails at once with HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
//   fail           completes environment creation later with E_FAIL;
//   no-controller  creates the environment, then fails controller creation with E_FAIL;
//   quit           posts a quit message to the calling thread;
//   play           plays the page (see play(), scriptDialogs(), dragAndDrop(), fileDialogs()),
//                  then closes the window;
//   page           plays the page without the boxes and drags, then closes the window;
//   stay           the same, but leaves the window open;
//   startup        sets the page's gate, asks for the file named on the command line, and checks
//                  it is digested as PARVOLA_STAND_IN_STARTUP_DIGEST says, or refused with the
//                  type notice when that is "type"; then closes the window;
//   crash          loads the page, then lets its render process fail twice;
//   crash-early    lets the render process fail before the page reports that it loaded;
//   browser-exit   loads the page, lets the browser process exit, then checks the new web view;
//                  the exit comes as the web view's ProcessFailed and right after it as the
//                  environment's BrowserProcessExited (the failed kind), one exit told twice;
//   browser-exit-early  the same, and the new one's browser process exits before its page loaded;
//   renew          loads the page and makes the web view's windows anew with no page load, as the
//                  runtime does now and then: the window that had the keyboard focus goes, and
//                  the focus with it; checks it comes back only while the window is active;
//   busy           loads the page, reports its render process unresponsive every 15 s, checks it
//                  is not reloaded after 15 s and reloaded once after 30 s, then closes the window.
// PARVOLA_STAND_IN_CONTROLLER chooses how controller creation fails in the other modes:
//   once           every controller creation of the first environment fails with E_FAIL, as after
//                  a runtime update removed that environment's version (Microsoft: retry from a
//                  new environment); a later environment's succeed;
//   invalid-state  every one fails with HRESULT_FROM_WIN32(ERROR_INVALID_STATE), as while another
//                  instance uses the profile folder with other options (Microsoft: do not retry).
// PARVOLA_STAND_IN_ENVIRONMENT=old is a runtime older than SDK 1.0.992.28: its environment has no
// fifth version, so no BrowserProcessExited. PARVOLA_STAND_IN_EXIT_ORDER=exited-first tells a
// browser exit with BrowserProcessExited before ProcessFailed (Microsoft guarantees no order).
// Every controller the host closes ends its browser process's use by it: BrowserProcessExited of
// the normal kind follows at once, which must never bring a new web view.
// PARVOLA_STAND_IN_RESPONSES=no-content makes CreateWebResourceResponse refuse every response
// that carries content, as a runtime short of memory would; responses without content still work.
// A request the host's handler leaves without a response goes on as it is, as Microsoft documents,
// and is reported as a failure when that would take it out of the page (file, http, https).
// PARVOLA_STAND_IN_VERSION is the runtime's version (120.0.2210.91 unless set). From 113 on its
// messages can carry the page's File objects, and in play its drags go to the page, which sends
// dropped files with them (pageDrops()); before 113 they go to the host's own drop target
// (dragAndDrop()), whose use of the system's drag image helper a stand-in helper records.
// PARVOLA_STAND_IN_DIST names the folder holding the page's files, to compare the bodies served.
// PARVOLA_STAND_IN_DROPS names the folder of the files the drags drop (see dropDigests()), and
// PARVOLA_STAND_IN_DROP_DIGEST and PARVOLA_STAND_IN_DROP_SIZE what sha256sum and the file system
// say of the one that is digested whole.
//
// Objects are plain structs whose first member is the vtable pointer; the tables are filled by
// slot, found through the same declarations the host uses (their slots are checked on their own).
// As in the runtime, the keyboard focus enters the view only through MoveFocus (and the controller
// raises LostFocus when it leaves), an object's last
// Release ends it (a later call through it is reported), a response's stream is read on another
// thread after the handler returned, and a replaced render process or browser process brings
// new windows carrying the runtime's own drop target, as does a renewal without a page load.
#include <ole2.h>
#include <shlobj.h>
#include <windows.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "shell/win/webview2/webview2.hpp"
#include "vtable_probe.hpp"

using namespace parvola::win::webview2;
using parvola::test::slotOf;
using parvola::test::vtableEntries;

namespace {

// ---- Reporting ----------------------------------------------------------------------------------

int g_failures = 0;

void note(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::fputs("stand-in: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    va_end(args);
}

void check(bool ok, const std::string& what, const std::string& detail = {});
void check(bool ok, const std::string& what, const std::string& detail) {
    if (ok) {
        note("ok: %s", what.c_str());
    } else {
        ++g_failures;
        note("FAIL: %s%s%s", what.c_str(), detail.empty() ? "" : " -- ", detail.c_str());
    }
}

std::string utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                        nullptr, nullptr);
    return out;
}

std::wstring wide(const std::string& text) {
    if (text.empty()) return {};
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::wstring taken(LPWSTR text) {
    std::wstring out = text != nullptr ? text : L"";
    CoTaskMemFree(text);
    return out;
}

// The address as the runtime keeps it once parsed: an origin alone gains the root path "/".
std::wstring parsedUri(std::wstring uri) {
    const auto host = uri.find(L"://");
    if (host != std::wstring::npos && uri.find(L'/', host + 3) == std::wstring::npos) uri += L'/';
    return uri;
}

HRESULT copyOut(const std::wstring& text, LPWSTR* out) {
    if (out == nullptr) return E_POINTER;
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (*out == nullptr) return E_OUTOFMEMORY;
    std::memcpy(*out, text.c_str(), bytes);
    return S_OK;
}

std::string environment(const char* name) {
    char value[MAX_PATH] = "";
    GetEnvironmentVariableA(name, value, sizeof value);
    return value;
}

std::string mode() { return environment("PARVOLA_STAND_IN"); }

// ---- Objects and their tables
// ---------------------------------------------------------------------

struct Object {
    void* const* vtable = nullptr;
    ULONG refs = 1;
    std::vector<GUID> iids;  // answered by QueryInterface besides IUnknown
};

HRESULT STDMETHODCALLTYPE queryInterface(Object* self, REFIID iid, void** out) {
    if (out == nullptr) return E_POINTER;
    bool known = IsEqualIID(iid, IID_IUnknown);
    for (const GUID& each : self->iids) known = known || IsEqualIID(iid, each);
    if (!known) {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    *out = self;
    ++self->refs;
    return S_OK;
}
ULONG STDMETHODCALLTYPE addRef(Object* self) { return ++self->refs; }
HRESULT STDMETHODCALLTYPE notImplemented() { return E_NOTIMPL; }

void check(bool ok, const std::string& what, const std::string& detail);

// Every slot of an object whose last reference went: a call through it is a use after release.
HRESULT STDMETHODCALLTYPE usedAfterRelease() {
    check(false, "no object is used after its last reference was released", "a call came");
    return E_FAIL;
}
void* const* releasedTable() {
    static const std::vector<void*> table(256, reinterpret_cast<void*>(&usedAfterRelease));
    return table.data();
}

// The runtime frees an object when its last reference goes. Here its memory stays (the stand-in
// still reads what the host set on it), but its table becomes one that reports every call, so a
// host that uses an object after releasing it, or releases one more often than it took it, fails.
ULONG STDMETHODCALLTYPE release(Object* self) {
    if (--self->refs > 0) return self->refs;
    self->vtable = releasedTable();
    return 0;
}

template <class I>
class Table {
public:
    Table() : m_entries(vtableEntries<I>(), reinterpret_cast<void*>(&notImplemented)) {
        m_entries[0] = reinterpret_cast<void*>(&queryInterface);
        m_entries[1] = reinterpret_cast<void*>(&addRef);
        m_entries[2] = reinterpret_cast<void*>(&release);
    }
    // Puts fn, which takes the object and the method's own arguments, in method's slot.
    template <class C, class... A>
    Table& set(HRESULT (STDMETHODCALLTYPE C::*method)(A...),
               std::type_identity_t<HRESULT (*)(Object*, A...)> fn) {
        m_entries[slotOf(method)] = reinterpret_cast<void*>(fn);
        return *this;
    }
    void* const* data() const { return m_entries.data(); }

private:
    std::vector<void*> m_entries;
};

template <class T, class I>
T* make(const Table<I>& table, std::vector<GUID> iids) {
    auto* object = new T();
    object->vtable = table.data();
    object->iids = std::move(iids);
    return object;
}

template <class I, class T>
I* as(T* object) {
    return reinterpret_cast<I*>(static_cast<Object*>(object));
}

template <class T>
T* self(Object* object) {
    return static_cast<T*>(object);
}

// ---- Later, on the window's thread
// ---------------------------------------------------------------

std::map<UINT_PTR, std::function<void()>>& pendingTimers() {
    static std::map<UINT_PTR, std::function<void()>> timers;
    return timers;
}

void CALLBACK timerFired(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    auto node = pendingTimers().extract(id);
    if (!node.empty()) node.mapped()();
}

void later(UINT milliseconds, std::function<void()> step) {
    const UINT_PTR id = SetTimer(nullptr, 0, milliseconds, timerFired);
    pendingTimers()[id] = std::move(step);
}

// ---- The runtime's state
// --------------------------------------------------------------------------

struct Response : Object {
    IStream* content = nullptr;  // held until the body is read
    int status = 0;
    std::wstring reason;
    std::wstring headers;
    std::string body;
};

struct Request : Object {
    std::wstring uri;
};

struct Environment : Object {
    int number = 0;
    ICoreWebView2BrowserProcessExitedEventHandler* exited = nullptr;
    bool browserFailed = false;  // its browser process exited unexpectedly
};

// One struct for every kind of event arguments; each kind has its own table.
struct EventArgs : Object {
    std::wstring uri;
    std::wstring source;
    std::wstring message;
    BOOL userInitiated = FALSE;
    BOOL cancel = FALSE;
    BOOL handled = FALSE;
    bool newWindowSet = false;
    bool accepted = false;
    bool completed = false;
    COREWEBVIEW2_SCRIPT_DIALOG_KIND dialogKind{};
    EventArgs* deferral = nullptr;
    COREWEBVIEW2_PERMISSION_STATE state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
    COREWEBVIEW2_PERMISSION_KIND permissionKind = COREWEBVIEW2_PERMISSION_KIND_CAMERA;
    COREWEBVIEW2_PROCESS_FAILED_KIND failedKind{};
    COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND exitKind{};
    Request* request = nullptr;
    Response* response = nullptr;
    Object* objects = nullptr;  // a message's additional objects, when it has them
};

// A message's additional objects (ICoreWebView2ObjectCollectionView); an entry may be null.
struct Objects : Object {
    std::vector<Object*> items;
};

// A DOM File as the host sees it (ICoreWebView2File).
struct FileObject : Object {
    std::wstring path;
};

struct Runtime {
    std::string mode;
    std::string controllerFailure;  // PARVOLA_STAND_IN_CONTROLLER
    bool refuseContent = false;     // PARVOLA_STAND_IN_RESPONSES=no-content
    bool oldEnvironment = false;    // PARVOLA_STAND_IN_ENVIRONMENT=old
    bool exitedFirst = false;       // PARVOLA_STAND_IN_EXIT_ORDER=exited-first
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environmentHandler = nullptr;
    Object* environment = nullptr;
    int environments = 0;  // made so far; the first is number 1
    Object* controller = nullptr;
    Object* view = nullptr;
    Object* settings = nullptr;
    HWND parent = nullptr;
    HWND child = nullptr;  // the web view's own window, as the runtime makes one
    int moveFocusCalls = 0;
    int views = 0;               // web views made so far
    bool browserExited = false;  // the browser process of the first environment exited
    // The page's own focus among its two controls, moved by Tab while the view has the keyboard.
    std::string pageFocus;  // "", "choose" or "copy"
    bool copyPressed = false;
    std::function<void()> choosePressed;  // Enter on the choose area
    bool ownDropTargetReached = false;
    // The runtime's version (PARVOLA_STAND_IN_VERSION); from 113 on a message can carry the
    // page's File objects, and the page takes drops when its start scripts give it the way.
    std::wstring version = L"120.0.2210.91";
    bool filesInMessages = true;
    int pageDropsPosted = 0;  // drops the page's own handler sent with their File objects
    // What the system's drag image helper was told by the host's drop target, one word a call.
    std::vector<std::string> dragImage;
    RECT bounds{};
    BOOL visible = FALSE;
    bool closed = false;
    std::wstring options[3];  // language, arguments, target version

    std::vector<std::string> calls;  // the host's calls, in order
    std::map<std::string, BOOL> settingValues;
    std::vector<std::wstring> scripts;
    std::vector<std::pair<std::wstring, int>> filters;
    std::vector<std::wstring> executed;
    std::wstring navigatedTo;
    int reloads = 0;
    std::string key;

    ICoreWebView2NavigationStartingEventHandler* navigationStarting = nullptr;
    ICoreWebView2NavigationStartingEventHandler* frameNavigationStarting = nullptr;
    ICoreWebView2NewWindowRequestedEventHandler* newWindow = nullptr;
    ICoreWebView2PermissionRequestedEventHandler* permission = nullptr;
    ICoreWebView2ScriptDialogOpeningEventHandler* scriptDialog = nullptr;
    ICoreWebView2ProcessFailedEventHandler* processFailed = nullptr;
    ICoreWebView2FocusChangedEventHandler* lostFocus = nullptr;
    int lostFocusRaised = 0;
    ICoreWebView2DownloadStartingEventHandler* download = nullptr;
    ICoreWebView2WebMessageReceivedEventHandler* message = nullptr;
    ICoreWebView2WebResourceRequestedEventHandler* resource = nullptr;
};

Runtime g;

template <class H>
HRESULT keep(H*& slot, H* handler, const char* name, EventRegistrationToken* token) {
    if (handler == nullptr || token == nullptr) return E_INVALIDARG;
    handler->AddRef();
    slot = handler;
    token->value = static_cast<std::int64_t>(g.calls.size());
    g.calls.emplace_back(name);
    return S_OK;
}

void play();
void crash();
void createChildWindow();
void dragAndDrop();
void pageDrops();
void renewWindows();
void renderProcessReplaced();
void dropDigests();
void fileDialogs();
void startupFile();
void saveRecord(const std::string& digits, const std::string& name, const std::string& run);
void keyboardChoice();
bool post(const std::wstring& source, const std::string& message, int id,
          std::wstring* reply = nullptr);
bool postWithFiles(const std::wstring& source, const std::string& message, int id,
                   const std::vector<std::wstring>& files, std::wstring* reply = nullptr);
std::string command(const std::string& key, int id, const std::string& cmd,
                    const std::string& args);
void closeWindowSoon();
void finish();
void failRenderProcess();
void busy();
void browserExit();
void renew();
void makeView();
void raiseLostFocus();
void raiseBrowserProcessExited(Environment* environment,
                               COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind);

// ---- Settings
// -------------------------------------------------------------------------------------

#define SETTING(NAME)                                                          \
    set(&ICoreWebView2Settings5::put_##NAME, [](Object*, BOOL value) {         \
        g.settingValues[#NAME] = value;                                        \
        g.calls.emplace_back("put_" #NAME);                                    \
        return S_OK;                                                           \
    }).set(&ICoreWebView2Settings5::get_##NAME, [](Object*, BOOL* value) {     \
        if (value == nullptr) return E_POINTER;                                \
        *value = g.settingValues.count(#NAME) ? g.settingValues[#NAME] : TRUE; \
        return S_OK;                                                           \
    })

const Table<ICoreWebView2Settings5>& settingsTable() {
    static Table<ICoreWebView2Settings5> table = [] {
        Table<ICoreWebView2Settings5> t;
        t.SETTING(IsScriptEnabled)
            .SETTING(IsWebMessageEnabled)
            .SETTING(AreDefaultScriptDialogsEnabled)
            .SETTING(IsStatusBarEnabled)
            .SETTING(AreDevToolsEnabled)
            .SETTING(AreDefaultContextMenusEnabled)
            .SETTING(AreHostObjectsAllowed)
            .SETTING(IsZoomControlEnabled)
            .SETTING(IsBuiltInErrorPageEnabled)
            .SETTING(IsPinchZoomEnabled);
        return t;
    }();
    return table;
}

// ---- Requests and responses -------------------------------------------------------------------

const Table<ICoreWebView2WebResourceRequest>& requestTable() {
    static Table<ICoreWebView2WebResourceRequest> table = [] {
        Table<ICoreWebView2WebResourceRequest> t;
        t.set(&ICoreWebView2WebResourceRequest::get_Uri, [](Object* o, LPWSTR* uri) {
             return copyOut(self<Request>(o)->uri, uri);
         }).set(&ICoreWebView2WebResourceRequest::get_Method, [](Object*, LPWSTR* method) {
            return copyOut(L"GET", method);
        });
        return t;
    }();
    return table;
}

const Table<ICoreWebView2WebResourceResponse>& responseTable() {
    static Table<ICoreWebView2WebResourceResponse> table;
    return table;
}

const Table<ICoreWebView2WebResourceRequestedEventArgs>& resourceArgsTable() {
    using Args = ICoreWebView2WebResourceRequestedEventArgs;
    static Table<Args> table = [] {
        Table<Args> t;
        t.set(&Args::get_Request,
              [](Object* o, ICoreWebView2WebResourceRequest** request) {
                  auto* args = self<EventArgs>(o);
                  ++args->request->refs;
                  *request = as<ICoreWebView2WebResourceRequest>(args->request);
                  return S_OK;
              })
            .set(&Args::put_Response,
                 [](Object* o, ICoreWebView2WebResourceResponse* response) {
                     // Only this runtime's own responses can be set here.
                     auto* made = static_cast<Response*>(reinterpret_cast<Object*>(response));
                     if (made != nullptr) ++made->refs;
                     self<EventArgs>(o)->response = made;
                     return S_OK;
                 })
            .set(&Args::get_ResourceContext, [](Object*, COREWEBVIEW2_WEB_RESOURCE_CONTEXT* c) {
                *c = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
                return S_OK;
            });
        return t;
    }();
    return table;
}

std::string readStream(IStream* stream) {
    std::string bytes;
    if (stream == nullptr) return bytes;
    char chunk[65536];
    ULONG got = 0;
    while (SUCCEEDED(stream->Read(chunk, sizeof chunk, &got)) && got > 0) bytes.append(chunk, got);
    return bytes;
}

// ---- Event arguments
// ------------------------------------------------------------------------------

const Table<ICoreWebView2File>& fileTable() {
    static Table<ICoreWebView2File> table = [] {
        Table<ICoreWebView2File> t;
        t.set(&ICoreWebView2File::get_Path,
              [](Object* o, LPWSTR* path) { return copyOut(self<FileObject>(o)->path, path); });
        return t;
    }();
    return table;
}

const Table<ICoreWebView2ObjectCollectionView>& objectsTable() {
    using V = ICoreWebView2ObjectCollectionView;
    static Table<V> table = [] {
        Table<V> t;
        t.set(&V::get_Count, [](Object* o, UINT32* count) {
             if (count == nullptr) return E_POINTER;
             *count = static_cast<UINT32>(self<Objects>(o)->items.size());
             return S_OK;
         }).set(&V::GetValueAtIndex, [](Object* o, UINT32 index, IUnknown** value) {
            auto& items = self<Objects>(o)->items;
            if (value == nullptr) return E_POINTER;
            if (index >= items.size()) return E_INVALIDARG;
            Object* item = items[index];
            if (item != nullptr) ++item->refs;
            *value = reinterpret_cast<IUnknown*>(item);
            return S_OK;
        });
        return t;
    }();
    return table;
}

// Every message's arguments have the second version's slots; only a runtime from 113 on answers
// its IID.
const Table<ICoreWebView2WebMessageReceivedEventArgs2>& messageArgsTable() {
    using Args = ICoreWebView2WebMessageReceivedEventArgs2;
    static Table<Args> table = [] {
        Table<Args> t;
        t.set(&Args::get_Source,
              [](Object* o, LPWSTR* source) { return copyOut(self<EventArgs>(o)->source, source); })
            .set(&Args::TryGetWebMessageAsString,
                 [](Object* o, LPWSTR* text) { return copyOut(self<EventArgs>(o)->message, text); })
            .set(&Args::get_AdditionalObjects,
                 [](Object* o, ICoreWebView2ObjectCollectionView** objects) {
                     if (objects == nullptr) return E_POINTER;
                     Object* held = self<EventArgs>(o)->objects;
                     if (held != nullptr) ++held->refs;
                     *objects = as<ICoreWebView2ObjectCollectionView>(held);
                     return S_OK;
                 });
        return t;
    }();
    return table;
}

const Table<ICoreWebView2NavigationStartingEventArgs>& navigationArgsTable() {
    using Args = ICoreWebView2NavigationStartingEventArgs;
    static Table<Args> table = [] {
        Table<Args> t;
        t.set(&Args::get_Uri,
              [](Object* o, LPWSTR* uri) { return copyOut(self<EventArgs>(o)->uri, uri); })
            .set(&Args::get_IsUserInitiated,
                 [](Object* o, BOOL* user) {
                     *user = self<EventArgs>(o)->userInitiated;
                     return S_OK;
                 })
            .set(&Args::put_Cancel, [](Object* o, BOOL cancel) {
                self<EventArgs>(o)->cancel = cancel;
                return S_OK;
            });
        return t;
    }();
    return table;
}

const Table<ICoreWebView2NewWindowRequestedEventArgs>& newWindowArgsTable() {
    using Args = ICoreWebView2NewWindowRequestedEventArgs;
    static Table<Args> table = [] {
        Table<Args> t;
        t.set(&Args::get_Uri,
              [](Object* o, LPWSTR* uri) { return copyOut(self<EventArgs>(o)->uri, uri); })
            .set(&Args::get_IsUserInitiated,
                 [](Object* o, BOOL* user) {
                     *user = self<EventArgs>(o)->userInitiated;
                     return S_OK;
                 })
            .set(&Args::put_Handled,
                 [](Object* o, BOOL handled) {
                     self<EventArgs>(o)->handled = handled;
                     return S_OK;
                 })
            .set(&Args::put_NewWindow, [](Object* o, ICoreWebView2*) {
                self<EventArgs>(o)->newWindowSet = true;
                return S_OK;
            });
        return t;
    }();
    return table;
}

const Table<ICoreWebView2PermissionRequestedEventArgs>& permissionArgsTable() {
    using Args = ICoreWebView2PermissionRequestedEventArgs;
    static Table<Args> table = [] {
        Table<Args> t;
        t.set(&Args::get_Uri,
              [](Object* o, LPWSTR* uri) { return copyOut(self<EventArgs>(o)->uri, uri); })
            .set(&Args::get_PermissionKind,
                 [](Object* o, COREWEBVIEW2_PERMISSION_KIND* kind) {
                     *kind = self<EventArgs>(o)->permissionKind;
                     return S_OK;
                 })
            .set(&Args::put_State, [](Object* o, COREWEBVIEW2_PERMISSION_STATE state) {
                self<EventArgs>(o)->state = state;
                return S_OK;
            });
        return t;
    }();
    return table;
}

const Table<ICoreWebView2DownloadStartingEventArgs>& downloadArgsTable() {
    using Args = ICoreWebView2DownloadStartingEventArgs;
    static Table<Args> table = [] {
        Table<Args> t;
        t.set(&Args::put_Cancel, [](Object* o, BOOL cancel) {
             self<EventArgs>(o)->cancel = cancel;
             return S_OK;
         }).set(&Args::put_Handled, [](Object* o, BOOL handled) {
            self<EventArgs>(o)->handled = handled;
            return S_OK;
        });
        return t;
    }();
    return table;
}

const Table<ICoreWebView2Deferral>& deferralTable() {
    static Table<ICoreWebView2Deferral> table = [] {
        Table<ICoreWebView2Deferral> t;
        t.set(&ICoreWebView2Deferral::Complete, [](Object* o) {
            self<EventArgs>(o)->completed = true;
            return S_OK;
        });
        return t;
    }();
    return table;
}

const Table<ICoreWebView2ScriptDialogOpeningEventArgs>& dialogArgsTable() {
    using Args = ICoreWebView2ScriptDialogOpeningEventArgs;
    static Table<Args> table = [] {
        Table<Args> t;
        t.set(&Args::get_Uri,
              [](Object* o, LPWSTR* uri) { return copyOut(self<EventArgs>(o)->uri, uri); })
            .set(&Args::get_Kind,
                 [](Object* o, COREWEBVIEW2_SCRIPT_DIALOG_KIND* kind) {
                     *kind = self<EventArgs>(o)->dialogKind;
                     return S_OK;
                 })
            .set(&Args::get_Message,
                 [](Object* o, LPWSTR* text) { return copyOut(self<EventArgs>(o)->message, text); })
            .set(&Args::Accept,
                 [](Object* o) {
                     self<EventArgs>(o)->accepted = true;
                     return S_OK;
                 })
            .set(&Args::GetDeferral, [](Object* o, ICoreWebView2Deferral** deferral) {
                // The deferral reports into the same arguments object.
                auto* args = self<EventArgs>(o);
                if (args->deferral == nullptr) {
                    args->deferral =
                        make<EventArgs>(deferralTable(), {ICoreWebView2Deferral::kIid});
                }
                ++args->deferral->refs;
                *deferral = as<ICoreWebView2Deferral>(args->deferral);
                return S_OK;
            });
        return t;
    }();
    return table;
}

const Table<ICoreWebView2ProcessFailedEventArgs>& processFailedArgsTable() {
    using Args = ICoreWebView2ProcessFailedEventArgs;
    static Table<Args> table = [] {
        Table<Args> t;
        t.set(&Args::get_ProcessFailedKind, [](Object* o, COREWEBVIEW2_PROCESS_FAILED_KIND* kind) {
            *kind = self<EventArgs>(o)->failedKind;
            return S_OK;
        });
        return t;
    }();
    return table;
}

const Table<ICoreWebView2BrowserProcessExitedEventArgs>& browserExitedArgsTable() {
    using Args = ICoreWebView2BrowserProcessExitedEventArgs;
    static Table<Args> table = [] {
        Table<Args> t;
        t.set(&Args::get_BrowserProcessExitKind, [](Object* o,
                                                    COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND* kind) {
             *kind = self<EventArgs>(o)->exitKind;
             return S_OK;
         }).set(&Args::get_BrowserProcessId, [](Object*, UINT32* id) {
            *id = 4242;
            return S_OK;
        });
        return t;
    }();
    return table;
}

// ---- The web view
// ---------------------------------------------------------------------------------

const Table<ICoreWebView2_4>& viewTable() {
    using V = ICoreWebView2_4;
    static Table<V> table = [] {
        Table<V> t;
        t.set(&V::get_Settings,
              [](Object*, ICoreWebView2Settings** settings) {
                  g.calls.emplace_back("get_Settings");
                  ++g.settings->refs;
                  *settings = as<ICoreWebView2Settings>(g.settings);
                  return S_OK;
              })
            .set(&V::get_Source,
                 [](Object*, LPWSTR* uri) { return copyOut(parsedUri(g.navigatedTo), uri); })
            .set(&V::Navigate,
                 [](Object* o, LPCWSTR uri) {
                     // Microsoft: a web view whose browser process exited is closed.
                     if (o != g.view) {
                         check(false, "Navigate is called on the current web view",
                               "a web view whose browser process exited");
                         return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
                     }
                     g.calls.emplace_back("Navigate");
                     g.navigatedTo = uri != nullptr ? uri : L"";
                     later(50, g.mode == "crash"                    ? crash
                               : g.mode == "crash-early"            ? failRenderProcess
                               : g.mode == "busy"                   ? busy
                               : g.mode.starts_with("browser-exit") ? browserExit
                               : g.mode == "renew"                  ? renew
                                                                    : play);
                     return S_OK;
                 })
            .set(&V::Reload,
                 [](Object*) {
                     g.calls.emplace_back("Reload");
                     ++g.reloads;
                     // The new render process comes with new windows, and the runtime registers
                     // its own drop target on them again.
                     if (g.child != nullptr) {
                         DestroyWindow(g.child);
                         g.child = nullptr;
                         createChildWindow();
                     }
                     return S_OK;
                 })
            .set(&V::add_NavigationStarting,
                 [](Object*, ICoreWebView2NavigationStartingEventHandler* h,
                    EventRegistrationToken* token) {
                     return keep(g.navigationStarting, h, "add_NavigationStarting", token);
                 })
            .set(&V::add_FrameNavigationStarting,
                 [](Object*, ICoreWebView2NavigationStartingEventHandler* h,
                    EventRegistrationToken* token) {
                     return keep(g.frameNavigationStarting, h, "add_FrameNavigationStarting",
                                 token);
                 })
            .set(&V::add_NewWindowRequested,
                 [](Object*, ICoreWebView2NewWindowRequestedEventHandler* h,
                    EventRegistrationToken* token) {
                     return keep(g.newWindow, h, "add_NewWindowRequested", token);
                 })
            .set(&V::add_PermissionRequested,
                 [](Object*, ICoreWebView2PermissionRequestedEventHandler* h,
                    EventRegistrationToken* token) {
                     return keep(g.permission, h, "add_PermissionRequested", token);
                 })
            .set(&V::add_ScriptDialogOpening,
                 [](Object*, ICoreWebView2ScriptDialogOpeningEventHandler* h,
                    EventRegistrationToken* token) {
                     return keep(g.scriptDialog, h, "add_ScriptDialogOpening", token);
                 })
            .set(&V::add_ProcessFailed,
                 [](Object*, ICoreWebView2ProcessFailedEventHandler* h,
                    EventRegistrationToken* token) {
                     return keep(g.processFailed, h, "add_ProcessFailed", token);
                 })
            .set(&V::add_DownloadStarting,
                 [](Object*, ICoreWebView2DownloadStartingEventHandler* h,
                    EventRegistrationToken* token) {
                     return keep(g.download, h, "add_DownloadStarting", token);
                 })
            .set(&V::add_WebMessageReceived,
                 [](Object*, ICoreWebView2WebMessageReceivedEventHandler* h,
                    EventRegistrationToken* token) {
                     return keep(g.message, h, "add_WebMessageReceived", token);
                 })
            .set(&V::add_WebResourceRequested,
                 [](Object*, ICoreWebView2WebResourceRequestedEventHandler* h,
                    EventRegistrationToken* token) {
                     return keep(g.resource, h, "add_WebResourceRequested", token);
                 })
            .set(&V::AddWebResourceRequestedFilter,
                 [](Object*, LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
                     g.calls.emplace_back("AddWebResourceRequestedFilter");
                     g.filters.emplace_back(uri != nullptr ? uri : L"", context);
                     return S_OK;
                 })
            .set(&V::AddScriptToExecuteOnDocumentCreated,
                 [](Object*, LPCWSTR script,
                    ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) {
                     g.calls.emplace_back("AddScriptToExecuteOnDocumentCreated");
                     g.scripts.emplace_back(script != nullptr ? script : L"");
                     if (done != nullptr) {
                         // Completes later, as the runtime does.
                         done->AddRef();
                         const std::wstring id = std::to_wstring(g.scripts.size());
                         later(10, [done, id] {
                             done->Invoke(S_OK, id.c_str());
                             done->Release();
                         });
                     }
                     return S_OK;
                 })
            .set(&V::ExecuteScript,
                 [](Object*, LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* done) {
                     g.executed.emplace_back(script != nullptr ? script : L"");
                     if (done != nullptr) done->Invoke(S_OK, L"null");
                     return S_OK;
                 });
        return t;
    }();
    return table;
}

// ---- Controller and environment
// -------------------------------------------------------------------

const Table<ICoreWebView2Controller>& controllerTable() {
    using C = ICoreWebView2Controller;
    static Table<C> table = [] {
        Table<C> t;
        t.set(&C::put_Bounds,
              [](Object*, RECT bounds) {
                  g.bounds = bounds;
                  if (g.child != nullptr) {
                      MoveWindow(g.child, bounds.left, bounds.top, bounds.right - bounds.left,
                                 bounds.bottom - bounds.top, TRUE);
                  }
                  return S_OK;
              })
            .set(&C::get_Bounds,
                 [](Object*, RECT* bounds) {
                     *bounds = g.bounds;
                     return S_OK;
                 })
            .set(&C::put_IsVisible,
                 [](Object*, BOOL visible) {
                     g.visible = visible;
                     return S_OK;
                 })
            .set(&C::get_CoreWebView2,
                 [](Object*, ICoreWebView2** view) {
                     ++g.view->refs;
                     *view = as<ICoreWebView2>(g.view);
                     return S_OK;
                 })
            .set(&C::MoveFocus,
                 [](Object*, COREWEBVIEW2_MOVE_FOCUS_REASON) {
                     // The only way the keyboard focus enters the view.
                     ++g.moveFocusCalls;
                     if (g.child != nullptr) SetFocus(g.child);
                     return S_OK;
                 })
            .set(&C::add_LostFocus,
                 [](Object*, ICoreWebView2FocusChangedEventHandler* h,
                    EventRegistrationToken* token) {
                     return keep(g.lostFocus, h, "add_LostFocus", token);
                 })
            .set(&C::NotifyParentWindowPositionChanged, [](Object*) { return S_OK; })
            .set(&C::Close, [](Object*) {
                g.closed = true;
                note("the controller is closed");
                // The environment's last web view is gone, and its browser process ends normally.
                auto* environment = static_cast<Environment*>(g.environment);
                if (environment != nullptr && !environment->browserFailed) {
                    raiseBrowserProcessExited(environment,
                                              COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_NORMAL);
                }
                return S_OK;
            });
        return t;
    }();
    return table;
}

const Table<ICoreWebView2Environment5>& environmentTable() {
    using E = ICoreWebView2Environment5;
    static Table<E> table = [] {
        Table<E> t;
        t.set(&E::CreateCoreWebView2Controller,
              [](Object* o, HWND parent,
                 ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) {
                  if (done == nullptr) return E_POINTER;
                  g.parent = parent;
                  const int environment = self<Environment>(o)->number;
                  note("controller requested of environment %d", environment);
                  HRESULT result = S_OK;
                  if (g.mode == "no-controller") result = E_FAIL;
                  if (g.controllerFailure == "once" && environment == 1) result = E_FAIL;
                  if (g.controllerFailure == "invalid-state") {
                      result = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
                  }
                  done->AddRef();
                  later(20, [done, result] {
                      if (g.browserExited && SUCCEEDED(result)) {
                          // A new browser process: a new web view, with windows of its own that
                          // carry the runtime's own drop target again.
                          makeView();
                          DestroyWindow(g.child);
                          g.child = nullptr;
                      }
                      if (g.child == nullptr) createChildWindow();
                      done->Invoke(result, SUCCEEDED(result)
                                               ? as<ICoreWebView2Controller>(g.controller)
                                               : nullptr);
                      done->Release();
                  });
                  return S_OK;
              })
            .set(&E::CreateWebResourceResponse,
                 [](Object*, IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                    ICoreWebView2WebResourceResponse** out) {
                     if (out == nullptr) return E_POINTER;
                     if (g.refuseContent && content != nullptr) return E_OUTOFMEMORY;
                     auto* response =
                         make<Response>(responseTable(), {ICoreWebView2WebResourceResponse::kIid});
                     response->status = status;
                     response->reason = reason != nullptr ? reason : L"";
                     response->headers = headers != nullptr ? headers : L"";
                     // The body is read later, on another thread (request()).
                     if (content != nullptr) content->AddRef();
                     response->content = content;
                     *out = as<ICoreWebView2WebResourceResponse>(response);
                     return S_OK;
                 })
            .set(&E::get_BrowserVersionString,
                 [](Object*, LPWSTR* version) { return copyOut(g.version, version); })
            .set(&E::add_BrowserProcessExited,
                 [](Object* o, ICoreWebView2BrowserProcessExitedEventHandler* h,
                    EventRegistrationToken* token) {
                     return keep(self<Environment>(o)->exited, h, "add_BrowserProcessExited",
                                 token);
                 })
            .set(&E::remove_BrowserProcessExited, [](Object* o, EventRegistrationToken) {
                auto* environment = self<Environment>(o);
                if (environment->exited != nullptr) environment->exited->Release();
                environment->exited = nullptr;
                return S_OK;
            });
        return t;
    }();
    return table;
}

ICoreWebView2* viewInterface() { return as<ICoreWebView2>(g.view); }

bool viewHasFocus() { return g.child != nullptr && GetFocus() == g.child; }

std::string focusText() {
    HWND focus = GetFocus();
    if (focus == nullptr) return "the focus is nowhere";
    if (focus == g.child) return "the focus is in the view";
    if (focus == g.parent) return "the focus is on the top-level window";
    return "the focus is on window class " + [&] {
        wchar_t name[64] = L"";
        GetClassNameW(focus, name, 64);
        return utf8(name);
    }();
}

// ---- Script dialogs
// ------------------------------------------------------------------------------

// The message box the host shows for the page, found on this thread.
HWND findMessageBox() {
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM data) -> BOOL {
            wchar_t name[16] = L"";
            GetClassNameW(window, name, 16);
            if (std::wstring(name) != L"#32770" || !IsWindowVisible(window)) return TRUE;
            *reinterpret_cast<HWND*>(data) = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

std::wstring windowText(HWND window) {
    wchar_t text[256] = L"";
    GetWindowTextW(window, text, 256);
    return text;
}

// Opens one dialog of the page, answers the host's box with button, then checks the outcome
// and goes on with next.
void scriptDialog(COREWEBVIEW2_SCRIPT_DIALOG_KIND kind, const std::wstring& message, int button,
                  bool expectAccepted, const std::string& what, std::function<void()> next) {
    auto* args =
        make<EventArgs>(dialogArgsTable(), {ICoreWebView2ScriptDialogOpeningEventArgs::kIid});
    args->dialogKind = kind;
    args->message = message;
    args->uri = L"https://app.localhost/";
    g.scriptDialog->Invoke(viewInterface(), as<ICoreWebView2ScriptDialogOpeningEventArgs>(args));
    release(args);
    check(args->deferral != nullptr && !args->deferral->completed,
          what + ": the page waits while the box is open");
    // The box runs its own loop; these steps run inside it.
    later(300, [=] {
        HWND box = findMessageBox();
        std::wstring text;
        if (box != nullptr) text = windowText(GetDlgItem(box, 0xFFFF));
        check(box != nullptr && GetWindow(box, GW_OWNER) == g.parent &&
                  windowText(box) == L"Parvola" && text == message,
              what + ": a box titled Parvola on the window shows the message",
              box ? utf8(windowText(box)) + " / " + utf8(text) : "no box");
        // Clicks the button as a user would.
        if (box != nullptr) PostMessageW(GetDlgItem(box, button), BM_CLICK, 0, 0);
        later(300, [=] {
            check(findMessageBox() == nullptr && args->deferral != nullptr &&
                      args->deferral->completed && args->accepted == expectAccepted,
                  what + (expectAccepted ? ": accepted" : ": not accepted"));
            check(viewHasFocus(), what + ": the keyboard focus is back in the view", focusText());
            next();
        });
    });
}

void scriptDialogs() {
    scriptDialog(COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM, L"Go on?", IDOK, true, "confirm, OK", [] {
        scriptDialog(COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM, L"Really?", IDCANCEL, false,
                     "confirm, Cancel", [] {
                         scriptDialog(COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT, L"Done.", IDOK, true,
                                      "alert", renderProcessReplaced);
                     });
    });
}

// ---- Drag and drop
// -------------------------------------------------------------------------------

// The paths a dragged data object names as CF_HDROP (wide names after a DROPFILES header).
std::vector<std::wstring> droppedPaths(IDataObject* data) {
    std::vector<std::wstring> paths;
    FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    if (data == nullptr || FAILED(data->GetData(&format, &medium))) return paths;
    if (const auto* header = static_cast<const DROPFILES*>(GlobalLock(medium.hGlobal))) {
        const auto* names = reinterpret_cast<const wchar_t*>(reinterpret_cast<const BYTE*>(header) +
                                                             header->pFiles);
        while (*names != L'\0') {
            paths.emplace_back(names);
            names += paths.back().size() + 1;
        }
        GlobalUnlock(medium.hGlobal);
    }
    ReleaseStgMedium(&medium);
    return paths;
}

// Whether the page's start scripts give it postMessageWithAdditionalObjects, with which its own
// drop handler sends dropped files to the host.
bool pageTakesDrops() {
    return !g.scripts.empty() &&
           utf8(g.scripts[0]).find("postMessageWithAdditionalObjects") != std::string::npos;
}

// The effect the page's dragover gives files, from what their source allows: copy, else link.
DWORD pageEffect(DWORD allowed) {
    if ((allowed & DROPEFFECT_COPY) != 0) return DROPEFFECT_COPY;
    if ((allowed & DROPEFFECT_LINK) != 0) return DROPEFFECT_LINK;
    return DROPEFFECT_NONE;
}

// The drop target the runtime registers on its windows, again on every window it makes. Where the
// page takes drops, it plays the page's drag handlers as the runtime runs them: files get an
// effect their source allows and, dropped, are posted by the page as __dropFiles with their File
// objects; anything else gets none. Otherwise a dropped file would start a file: navigation
// (cancelled by the lockdown) and nothing reaches the host, so an older runtime's host must
// replace this target.
class OwnDropTarget final : public IDropTarget {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDropTarget)) {
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
        g.ownDropTargetReached = true;
        m_files = !droppedPaths(data).empty();
        *effect = answer(*effect);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override {
        *effect = answer(*effect);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DragLeave() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
        g.ownDropTargetReached = true;
        const auto paths = droppedPaths(data);
        m_files = !paths.empty();
        *effect = answer(*effect);
        if (pageTakesDrops() && *effect != DROPEFFECT_NONE) {
            ++g.pageDropsPosted;
            // The page's script: window.__PARVOLA__.dropFiles(event.dataTransfer.files).
            postWithFiles(L"https://app.localhost/",
                          command(g.key, 900 + g.pageDropsPosted, "__dropFiles", "{}"),
                          900 + g.pageDropsPosted, paths);
        }
        return S_OK;
    }

private:
    DWORD answer(DWORD allowed) const {
        if (!pageTakesDrops()) return DROPEFFECT_COPY;
        return m_files ? pageEffect(allowed) : DROPEFFECT_NONE;
    }
    bool m_files = false;
};

// The system's drag image helper (CLSID_DragDropHelper), registered for this process in its
// place: it records what a drop target tells it, so that the host's use of it can be checked.
class DragImageHelper final : public IDropTargetHelper {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDropTargetHelper)) {
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE DragEnter(HWND target, IDataObject* data, POINT* at,
                                        DWORD effect) override {
        g.dragImage.push_back("enter " + std::to_string(effect) +
                              (target == g.parent ? " on the window" : " elsewhere") +
                              (data != nullptr && at != nullptr ? "" : " without data"));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DragLeave() override {
        g.dragImage.emplace_back("leave");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DragOver(POINT*, DWORD effect) override {
        // Only the effect of the last one matters; a drag sends many.
        const std::string word = "over " + std::to_string(effect);
        if (g.dragImage.empty() || g.dragImage.back() != word) g.dragImage.push_back(word);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Drop(IDataObject*, POINT*, DWORD effect) override {
        g.dragImage.push_back("drop " + std::to_string(effect));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Show(BOOL) override { return S_OK; }
};

class DragImageFactory final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        static DragImageHelper helper;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        return helper.QueryInterface(iid, out);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

void registerDragImageHelper() {
    static DragImageFactory factory;
    static DWORD cookie = 0;
    if (cookie != 0) return;
    const HRESULT hr = CoRegisterClassObject(CLSID_DragDropHelper, &factory, CLSCTX_INPROC_SERVER,
                                             REGCLS_MULTIPLEUSE, &cookie);
    if (FAILED(hr)) note("the drag image helper could not be registered (0x%08lx)", hr);
}

// The page's side of the keyboard: Tab moves between its controls, Enter presses the one that
// has the focus. Keys reach it only while the view's window has the keyboard focus.
LRESULT CALLBACK viewWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_KILLFOCUS && window == g.child) raiseLostFocus();
    if (message == WM_KEYDOWN && wParam == VK_TAB) {
        g.pageFocus = g.pageFocus == "choose" ? "copy" : "choose";
        return 0;
    }
    if (message == WM_KEYDOWN && wParam == VK_RETURN) {
        if (g.pageFocus == "copy") g.copyPressed = true;
        if (g.pageFocus == "choose" && g.choosePressed) {
            // Pressed once; the handler may set the next one.
            const auto pressed = std::exchange(g.choosePressed, nullptr);
            pressed();
        }
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void createChildWindow() {
    static OwnDropTarget ownTarget;
    WNDCLASSW wc{};
    wc.lpfnWndProc = viewWindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"StandInWebView";
    RegisterClassW(&wc);
    RECT client{};
    GetClientRect(g.parent, &client);
    g.child = CreateWindowExW(0, L"StandInWebView", L"", WS_CHILD | WS_VISIBLE, 0, 0, client.right,
                              client.bottom, g.parent, nullptr, wc.hInstance, nullptr);
    check(g.child != nullptr && SUCCEEDED(RegisterDragDrop(g.child, &ownTarget)),
          "the web view's window has its own drop target");
}

// A dragged item: files (CF_HDROP) or plain text, each given as names separated by NULs and
// ending in two of them.
class DraggedData final : public IDataObject {
public:
    DraggedData(std::wstring items, bool asFiles) : m_items(std::move(items)), m_asFiles(asFiles) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDataObject)) {
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
        if (QueryGetData(format) != S_OK) return DV_E_FORMATETC;
        const std::size_t textBytes = m_items.size() * sizeof(wchar_t);
        const std::size_t bytes = m_asFiles ? sizeof(DROPFILES) + textBytes : textBytes;
        HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
        auto* data = static_cast<BYTE*>(GlobalLock(memory));
        if (m_asFiles) {
            auto* header = reinterpret_cast<DROPFILES*>(data);
            header->pFiles = sizeof(DROPFILES);
            header->fWide = TRUE;
            data += sizeof(DROPFILES);
        }
        std::memcpy(data, m_items.data(), textBytes);
        GlobalUnlock(memory);
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = memory;
        medium->pUnkForRelease = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
        const CLIPFORMAT wanted = m_asFiles ? CF_HDROP : CF_UNICODETEXT;
        return format != nullptr && format->cfFormat == wanted && (format->tymed & TYMED_HGLOBAL)
                   ? S_OK
                   : DV_E_FORMATETC;
    }
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
        out->ptd = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
        return OLE_E_ADVISENOTSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override {
        return OLE_E_ADVISENOTSUPPORTED;
    }

private:
    std::wstring m_items;
    bool m_asFiles;
};

// Holds the drag over the window for a few rounds of the drag loop, then drops or calls it off.
class DragSource final : public IDropSource {
public:
    explicit DragSource(HRESULT end) : m_end(end) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDropSource)) {
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL, DWORD) override {
        return ++m_rounds < 3 ? S_OK : m_end;
    }
    HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }

private:
    HRESULT m_end;
    int m_rounds = 0;
};

// Drags items over the middle of the web view's window; the scripts the host ran meanwhile.
std::vector<std::string> drag(const std::wstring& items, bool asFiles, HRESULT end, DWORD* effect,
                              DWORD allowed = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK) {
    RECT area{};
    GetClientRect(g.child, &area);
    POINT middle{area.right / 2, area.bottom / 2};
    ClientToScreen(g.child, &middle);
    SetCursorPos(middle.x, middle.y);
    DraggedData data(items, asFiles);
    DragSource source(end);
    const std::size_t before = g.executed.size();
    *effect = DROPEFFECT_NONE;
    DoDragDrop(&data, &source, allowed, effect);
    std::vector<std::string> scripts;
    for (std::size_t i = before; i < g.executed.size(); ++i) scripts.push_back(utf8(g.executed[i]));
    return scripts;
}

bool delivered(const std::vector<std::string>& scripts, const std::string& event,
               const std::string& payload) {
    const std::string expected = "window.__PARVOLA__.deliver(\"" + event + "\", " + payload + ");";
    for (const auto& script : scripts) {
        if (script == expected) return true;
    }
    return false;
}

// The payloads of every delivery of event, in order.
std::vector<std::string> payloadsOf(const std::vector<std::string>& scripts,
                                    const std::string& event) {
    const std::string head = "window.__PARVOLA__.deliver(\"" + event + "\", ";
    std::vector<std::string> payloads;
    for (const auto& script : scripts) {
        if (script.starts_with(head) && script.ends_with(");")) {
            payloads.push_back(script.substr(head.size(), script.size() - head.size() - 2));
        }
    }
    return payloads;
}

// The scripts the host ran since the index first.
std::vector<std::string> executedSince(std::size_t first) {
    std::vector<std::string> scripts;
    for (std::size_t i = first; i < g.executed.size(); ++i) scripts.push_back(utf8(g.executed[i]));
    return scripts;
}

// The finished and failed events the host delivered for run since the index first.
std::vector<std::string> runEvents(std::size_t first, const std::string& run) {
    std::vector<std::string> events;
    // The run's number ends its field: the payload goes on (",") or ends ("}") after it.
    const std::string tag = "\"run\":" + run;
    for (const auto& script : executedSince(first)) {
        // The run's start is checked on its own (startedAs), and its progress is only news on the
        // way; these are how it ended.
        if (script.find("parvola://digest-finished") == std::string::npos &&
            script.find("parvola://digest-failed") == std::string::npos) {
            continue;
        }
        for (auto at = script.find(tag); at != std::string::npos; at = script.find(tag, at + 1)) {
            const char next = at + tag.size() < script.size() ? script[at + tag.size()] : '\0';
            if (next == '}' || next == ',') {
                events.push_back(script);
                break;
            }
        }
    }
    return events;
}

// The run number that a payload carries, or "" when it names none.
std::string runIn(const std::string& payload) {
    std::smatch found;
    return std::regex_search(payload, found, std::regex("\"run\":([0-9]+)")) ? found[1].str()
                                                                             : std::string();
}

// Calls next once done() holds or after about ten seconds, checking on the window's thread so that
// the host's posted tasks get their turn.
void whenDone(std::function<bool()> done, std::function<void()> next, int rounds = 200) {
    if (rounds == 0 || done()) {
        next();
        return;
    }
    later(50, [=] { whenDone(done, next, rounds - 1); });
}

std::string joined(const std::vector<std::string>& scripts) {
    std::string text;
    for (const auto& script : scripts) text += script + " ";
    return text.empty() ? "nothing delivered" : text;
}

// The render process exits once; the host reloads the page, which comes up in new windows of the
// runtime's and reports again. The drags that follow go to those new windows.
void renderProcessReplaced() {
    failRenderProcess();
    check(g.reloads == 1, "the render process's exit reloads the page", std::to_string(g.reloads));
    later(200, [] {
        check(post(L"https://app.localhost/",
                   command(g.key, 7, "__initialized", R"({"url":"https://app.localhost/"})"), 7),
              "the reloaded page reports that it loaded");
        check(viewHasFocus(), "the reloaded page in its new windows has the keyboard focus",
              focusText());
        later(200, g.filesInMessages ? pageDrops : dragAndDrop);
    });
}

// The drags of a runtime older than 113, whose page cannot send a dropped file's path: the host
// takes the drops on the runtime's windows with a drop target of its own, which tells the
// system's drag image helper of every drag.
void dragAndDrop() {
    check(!pageTakesDrops(), "an older runtime's page is not given files to post",
          utf8(g.scripts.empty() ? L"" : g.scripts[0]));
    // The page's gate, which the host judges every hand-over by: the agreement ticked, and the
    // extensions the page accepts.
    check(
        post(L"https://app.localhost/",
             command(g.key, 5, "__setGate", R"({"agreed":true,"extensions":[".pdf",".zip"]})"), 5),
        "__setGate with the key is answered");
    const std::wstring files =
        std::wstring(L"C:\\drop\\a.txt") + L'\0' + L"C:\\drop\\b.pdf" + L'\0' + L'\0';
    const std::string paths = R"(["C:\\drop\\a.txt","C:\\drop\\b.pdf"])";
    const auto copy = std::to_string(DROPEFFECT_COPY);
    const auto none = std::to_string(DROPEFFECT_NONE);
    const auto image = [](std::vector<std::string> expected, const std::string& what) {
        std::string seen;
        for (const auto& word : g.dragImage) seen += word + "; ";
        check(g.dragImage == expected, "the drag image helper hears " + what, seen);
        g.dragImage.clear();
    };
    g.dragImage.clear();
    DWORD effect = 0;
    auto scripts = drag(files, true, DRAGDROP_S_DROP, &effect);
    check(delivered(scripts, "parvola://file-drop-hover", paths) &&
              delivered(scripts, "parvola://file-drop", paths) && effect == DROPEFFECT_COPY,
          "dropped files are hovered, then dropped, with the copy effect",
          "effect " + std::to_string(effect) + ": " + joined(scripts));
    image({"enter " + copy + " on the window", "over " + copy, "drop " + copy},
          "a file drop with the copy effect, on the window");
    check(!g.ownDropTargetReached,
          "the web view's own drop target was replaced, also on the windows made anew with the "
          "new render process");
    check(delivered(scripts, "parvola://file-refused", R"({"name":null,"notice":"one-file"})") &&
              payloadsOf(scripts, "parvola://file-drop-choice").empty() &&
              payloadsOf(scripts, "parvola://digest-failed").empty(),
          "two dropped files are refused with the one-file notice, and no run starts",
          joined(scripts));

    scripts = drag(files, true, DRAGDROP_S_CANCEL, &effect);
    check(delivered(scripts, "parvola://file-drop-hover", paths) &&
              delivered(scripts, "parvola://file-drop-cancelled", "null") &&
              !delivered(scripts, "parvola://file-drop", paths),
          "a drag that is called off is reported as cancelled", joined(scripts));
    image({"enter " + copy + " on the window", "over " + copy, "leave"}, "a drag called off");

    // The answer must be one of the effects the source allows: link is as good as copy for a file
    // that is only read, and move (the source would delete its file) is never taken.
    scripts = drag(files, true, DRAGDROP_S_DROP, &effect, DROPEFFECT_LINK);
    check(delivered(scripts, "parvola://file-drop", paths) && effect == DROPEFFECT_LINK,
          "files from a source that allows only link are dropped with the link effect",
          "effect " + std::to_string(effect) + ": " + joined(scripts));
    scripts = drag(files, true, DRAGDROP_S_DROP, &effect, DROPEFFECT_MOVE);
    check(!delivered(scripts, "parvola://file-drop", paths) && effect == DROPEFFECT_NONE,
          "files from a source that allows only move are not taken",
          "effect " + std::to_string(effect) + ": " + joined(scripts));
    g.dragImage.clear();

    // A drag without CF_HDROP (text here; an attachment or a file inside a zip folder the same).
    scripts = drag(std::wstring(L"some text") + L'\0' + L'\0', false, DRAGDROP_S_DROP, &effect);
    check(scripts.empty() && effect == DROPEFFECT_NONE,
          "dragged text gets the no-drop effect and reaches nobody",
          "effect " + std::to_string(effect) + ": " + joined(scripts));
    image({"enter " + none + " on the window", "over " + none, "leave"},
          "a drag without files with the no-drop effect");

    dropDigests();
}

// The drags of a runtime from 113 on: the page takes them with its own drag handlers and sends
// a drop's files with postMessageWithAdditionalObjects; the host reads their paths. The runtime
// renews its windows without a page load first, and the drops must still arrive.
void pageDrops() {
    check(pageTakesDrops(), "the page is given postMessageWithAdditionalObjects for its drops",
          utf8(g.scripts.empty() ? L"" : g.scripts[0]));
    check(
        post(L"https://app.localhost/",
             command(g.key, 5, "__setGate", R"({"agreed":true,"extensions":[".pdf",".zip"]})"), 5),
        "__setGate with the key is answered");
    renewWindows();
    g.ownDropTargetReached = false;
    g.dragImage.clear();
    const std::vector<std::wstring> two = {L"C:\\drop\\a.txt", L"C:\\drop\\b.pdf"};
    const std::wstring files = two[0] + L'\0' + two[1] + L'\0' + L'\0';
    const std::string paths = R"(["C:\\drop\\a.txt","C:\\drop\\b.pdf"])";
    const std::string oneFile = R"({"name":null,"notice":"one-file"})";
    DWORD effect = 0;
    auto scripts = drag(files, true, DRAGDROP_S_DROP, &effect);
    check(g.ownDropTargetReached && g.pageDropsPosted == 1 && effect == DROPEFFECT_COPY,
          "files dropped on windows renewed without a load reach the page, with the copy effect",
          "effect " + std::to_string(effect) + ", " + std::to_string(g.pageDropsPosted) +
              " drop(s) posted");
    check(delivered(scripts, "parvola://file-drop", paths) &&
              delivered(scripts, "parvola://file-refused", oneFile) &&
              payloadsOf(scripts, "parvola://file-drop-choice").empty(),
          "the page's drop of two files reaches the host, which refuses them with the one-file "
          "notice",
          joined(scripts));
    check(g.dragImage.empty(), "the runtime draws its own drag image; the host's helper is unused");

    scripts = drag(files, true, DRAGDROP_S_CANCEL, &effect);
    check(scripts.empty() && g.pageDropsPosted == 1,
          "a drag called off over the page sends the host nothing", joined(scripts));
    scripts = drag(files, true, DRAGDROP_S_DROP, &effect, DROPEFFECT_LINK);
    check(delivered(scripts, "parvola://file-drop", paths) && effect == DROPEFFECT_LINK,
          "files from a source that allows only link are dropped with the link effect",
          "effect " + std::to_string(effect) + ": " + joined(scripts));
    scripts = drag(files, true, DRAGDROP_S_DROP, &effect, DROPEFFECT_MOVE);
    check(scripts.empty() && effect == DROPEFFECT_NONE,
          "files from a source that allows only move are not taken",
          "effect " + std::to_string(effect) + ": " + joined(scripts));
    scripts = drag(std::wstring(L"some text") + L'\0' + L'\0', false, DRAGDROP_S_DROP, &effect);
    check(scripts.empty() && effect == DROPEFFECT_NONE,
          "dragged text gets the no-drop effect and reaches nobody",
          "effect " + std::to_string(effect) + ": " + joined(scripts));

    // Only the page's own drop command with File objects is a drop.
    const auto sent = [](const std::wstring& source, const std::string& key, const std::string& cmd,
                         const std::string& args, int id, const std::vector<std::wstring>& with) {
        const std::size_t first = g.executed.size();
        postWithFiles(source, command(key, id, cmd, args), id, with);
        return executedSince(first);
    };
    const std::string reply = "window.__PARVOLA__.reply(";
    scripts = sent(L"https://app.localhost/", g.key, "__dropFiles", "{}", 60, {});
    check(scripts == std::vector<std::string>{reply + "60, true, null);"},
          "__dropFiles without File objects is answered and nothing is dropped", joined(scripts));
    scripts = sent(L"https://app.localhost/", g.key, "__setGate",
                   R"({"agreed":true,"extensions":[".pdf",".zip"]})", 61, two);
    check(scripts == std::vector<std::string>{reply + "61, true, null);"},
          "File objects beside another command are no drop", joined(scripts));
    scripts = sent(L"https://example.com/", g.key, "__dropFiles", "{}", 62, two);
    check(scripts.empty(), "__dropFiles from another origin is ignored", joined(scripts));
    scripts = sent(L"https://app.localhost/", "", "__dropFiles", "{}", 63, two);
    check(scripts.empty(), "__dropFiles without the key is ignored", joined(scripts));
    // A null entry (the page passed null) is skipped; the File beside it is the drop.
    scripts = sent(L"https://app.localhost/", g.key, "__dropFiles", "{}", 64, {L"", two[0]});
    check(delivered(scripts, "parvola://file-drop", R"(["C:\\drop\\a.txt"])") &&
              delivered(scripts, "parvola://file-refused", R"({"name":"a.txt","notice":"type"})"),
          "a null entry among the File objects is skipped", joined(scripts));

    dropDigests();
}

// Drops one file and checks what the host said during the drop: the choice naming the run it
// started, and nothing else yet, since only the run's worker opens the file. Returns the run's
// number, or "".
std::string dropOne(const std::wstring& path, const std::string& name) {
    DWORD effect = 0;
    const auto scripts = drag(path + L'\0' + L'\0', true, DRAGDROP_S_DROP, &effect);
    const auto choices = payloadsOf(scripts, "parvola://file-drop-choice");
    const std::string run = choices.size() == 1 ? runIn(choices[0]) : "";
    check(!run.empty() && choices[0] == R"({"name":")" + name + R"(","run":)" + run + "}",
          "a dropped " + name + " is accepted and named with its run", joined(scripts));
    return run;
}

// Whether the host announced run since first as started from source, with the file's name (as
// the JSON text spells it) and size, once its worker opened the file.
bool startedAs(std::size_t first, const std::string& run, const std::string& name,
               const std::string& size, const std::string& source) {
    const std::string tags = R"("name":")" + name + R"(","run":)" + run + R"(,"size":)" + size +
                             R"(,"source":")" + source + "\"}";
    for (const auto& payload : payloadsOf(executedSince(first), "parvola://digest-started")) {
        if (payload.starts_with(R"({"modified":)") && payload.ends_with(tags)) return true;
    }
    return false;
}

// Files dropped one at a time are digested by the host: one read whole gives sha256sum's digest,
// one that grows while it is read gives none, and a run the page cancels delivers nothing more.
void dropDigests() {
    const std::wstring folder = wide(environment("PARVOLA_STAND_IN_DROPS")) + L"\\";
    // A name beyond ASCII, which must reach the system and the page as UTF-16 and JSON escapes.
    const std::wstring fileName = L"\u5408\u540c v2.pdf";
    const std::string name = R"(\u5408\u540c v2.pdf)";
    const std::string expected = environment("PARVOLA_STAND_IN_DROP_DIGEST");
    const std::string size = environment("PARVOLA_STAND_IN_DROP_SIZE");
    const std::wstring whole = folder + fileName;
    const std::wstring growing = folder + L"growing.zip";

    std::size_t first = g.executed.size();
    const std::string run = dropOne(whole, name);
    const auto wholeDone = [first, run] { return !runEvents(first, run).empty(); };
    whenDone(wholeDone, [=] {
        const auto events = runEvents(first, run);
        check(startedAs(first, run, name, size, "drop"),
              "the dropped file's run is announced with its name and size once it is open",
              joined(executedSince(first)));
        check(events.size() == 1 &&
                  delivered(events, "parvola://digest-finished",
                            R"({"digest":")" + expected + R"(","run":)" + run + R"(,"sm3":null})"),
              "the host delivers the dropped file's digest, equal to sha256sum's",
              events.empty() ? "nothing delivered" : joined(events));

        // A program holds the file open for writing before it is dropped (the host keeps out
        // only writers that come after its own open), and the worker is still on the first
        // blocks when that program adds a byte.
        const std::size_t second = g.executed.size();
        WIN32_FILE_ATTRIBUTE_DATA info{};
        GetFileAttributesExW(growing.c_str(), GetFileExInfoStandard, &info);
        HANDLE file = CreateFileW(growing.c_str(), FILE_APPEND_DATA,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        const std::string growingRun = dropOne(growing, "growing.zip");
        const std::string growingSize = std::to_string(info.nFileSizeLow);
        // The byte is added once the worker has the file open and is reading.
        whenDone(
            [=] { return startedAs(second, growingRun, "growing.zip", growingSize, "drop"); },
            [=] {
                DWORD written = 0;
                const bool grew =
                    file != INVALID_HANDLE_VALUE && WriteFile(file, "x", 1, &written, nullptr);
                if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
                whenDone(
                    [=] { return !runEvents(second, growingRun).empty(); },
                    [=] {
                        const auto events = runEvents(second, growingRun);
                        check(grew && events.size() == 1 &&
                                  delivered(events, "parvola://digest-failed",
                                            R"({"reason":"changed","run":)" + growingRun + "}"),
                              "a file that grows while it is read gets no digest, only \"changed\"",
                              events.empty() ? "nothing delivered" : joined(events));

                        // The page cancels the next run with the run's key; the drop after it then
                        // replaces nothing, so the cancelled run is never heard of again.
                        const std::size_t third = g.executed.size();
                        const std::string cancelled = dropOne(growing, "growing.zip");
                        check(post(L"https://app.localhost/",
                                   command(g.key, 6, "__cancelDigest",
                                           R"({"run":)" + cancelled + "}"),
                                   6),
                              "__cancelDigest with the key is answered");
                        const std::string after = dropOne(whole, name);
                        whenDone([=] { return !runEvents(third, after).empty(); },
                                 [=] {
                                     check(runEvents(third, cancelled).empty() &&
                                               !payloadsOf(executedSince(third),
                                                           "parvola://digest-finished")
                                                    .empty(),
                                           "a cancelled run delivers nothing, and the next drop is "
                                           "digested",
                                           joined(executedSince(third)));
                                     fileDialogs();
                                 });
                    });
            });
    });
}

// ---- The host's file dialog
// -----------------------------------------------------------------------

// The visible window titled as the host's file dialog (or as another of its dialogs), found on
// this thread.
HWND findFileDialog(const wchar_t* title = L"\u8acb\u9078\u64c7\u6587\u4ef6") {
    struct Search {
        const wchar_t* title;
        HWND found;
    } search{title, nullptr};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM data) -> BOOL {
            auto* search = reinterpret_cast<Search*>(data);
            if (!IsWindowVisible(window) || windowText(window) != search->title) return TRUE;
            search->found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Types into the window that has the keyboard, as a person does: each character as a Unicode key,
// so that a name beyond the keyboard layout's reaches the dialog as it is.
void typeKeys(const std::wstring& text) {
    std::vector<INPUT> keys;
    for (const wchar_t c : text) {
        for (const DWORD up : {DWORD{0}, DWORD{KEYEVENTF_KEYUP}}) {
            INPUT key{};
            key.type = INPUT_KEYBOARD;
            key.ki.wScan = c;
            key.ki.dwFlags = KEYEVENTF_UNICODE | up;
            keys.push_back(key);
        }
    }
    SendInput(static_cast<UINT>(keys.size()), keys.data(), sizeof(INPUT));
}

void pressKey(WORD virtualKey) {
    INPUT keys[2]{};
    for (auto& key : keys) {
        key.type = INPUT_KEYBOARD;
        key.ki.wVk = virtualKey;
    }
    keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, keys, sizeof(INPUT));
}

// The reply to the page's call id among the scripts the host ran since first, or "".
std::string replyTo(std::size_t first, int id) {
    const std::string prefix = "window.__PARVOLA__.reply(" + std::to_string(id) + ", ";
    for (const auto& script : executedSince(first)) {
        if (script.starts_with(prefix)) return script;
    }
    return {};
}

// Waits for the host's file dialog (it runs its own loop on this thread; these steps run inside
// it), checks that it is modal on the window, and hands it to answer.
void whenFileDialogOpens(const std::string& what, std::function<void(HWND)> answer) {
    whenDone([] { return findFileDialog() != nullptr; },
             [=] {
                 HWND dialog = findFileDialog();
                 check(
                     dialog != nullptr && GetWindow(dialog, GW_OWNER) == g.parent &&
                         !IsWindowEnabled(g.parent),
                     what + ": the system's file dialog opens, owned by the window and modal on it",
                     dialog ? "owner " + std::to_string(reinterpret_cast<std::uintptr_t>(
                                             GetWindow(dialog, GW_OWNER)))
                            : "no dialog");
                 answer(dialog);
             });
}

// The page asks for the host's file dialog; the file picked there (under a name beyond ASCII) is
// digested by the host, a second request while it is open and a cancelled dialog are answered
// null, and a request without the key or from another origin opens nothing.
void fileDialogs() {
    const std::string accept = R"({"accept":".ofd,.docx,.jpg,.pdf"})";
    const std::string expected = environment("PARVOLA_STAND_IN_DROP_DIGEST");
    const std::string size = environment("PARVOLA_STAND_IN_DROP_SIZE");
    const std::wstring path =
        wide(environment("PARVOLA_STAND_IN_DROPS")) + L"\\\u5408\u540c v2.pdf";
    const std::string name = R"(\u5408\u540c v2.pdf)";

    std::size_t first = g.executed.size();
    post(L"https://app.localhost/", command("", 30, "__chooseFile", accept), 30);
    post(L"https://elsewhere.example/", command(g.key, 31, "__chooseFile", accept), 31);
    later(300, [=] {
        check(findFileDialog() == nullptr && executedSince(first).empty(),
              "__chooseFile without the key or from another origin opens no dialog",
              joined(executedSince(first)));
        const std::size_t asked = g.executed.size();
        check(!post(L"https://app.localhost/", command(g.key, 32, "__chooseFile", accept), 32),
              "__chooseFile is answered only once the dialog closes");
        whenFileDialogOpens("a choice", [=](HWND dialog) {
            const std::size_t again = g.executed.size();
            post(L"https://app.localhost/", command(g.key, 33, "__chooseFile", accept), 33);
            check(replyTo(again, 33) == "window.__PARVOLA__.reply(33, true, null);" &&
                      findFileDialog() == dialog,
                  "a second __chooseFile while the dialog is open is answered null at once",
                  joined(executedSince(again)));
            SetForegroundWindow(dialog);
            later(300, [=] {
                typeKeys(path);
                later(300, [=] {
                    pressKey(VK_RETURN);
                    whenDone(
                        [=] { return !replyTo(asked, 32).empty(); },
                        [=] {
                            const std::string reply = replyTo(asked, 32);
                            const std::string run = runIn(reply);
                            check(!run.empty() &&
                                      reply == R"(window.__PARVOLA__.reply(32, true, {"name":")" +
                                                   name + R"(","run":)" + run + "});",
                                  "the chosen file is answered with its name and run, and no path",
                                  joined(executedSince(asked)));
                            check(viewHasFocus(),
                                  "after the file dialog the keyboard focus is back in the view",
                                  focusText());
                            whenDone(
                                [=] { return !runEvents(asked, run).empty(); },
                                [=] {
                                    const auto events = runEvents(asked, run);
                                    check(startedAs(asked, run, name, size, "chooser"),
                                          "the chosen file's run is announced with its name and "
                                          "size once it is open",
                                          joined(executedSince(asked)));
                                    check(
                                        events.size() == 1 &&
                                            delivered(events, "parvola://digest-finished",
                                                      R"({"digest":")" + expected + R"(","run":)" +
                                                          run + R"(,"sm3":null})"),
                                        "the host delivers the chosen file's digest, equal to "
                                        "sha256sum's",
                                        joined(events));
                                    const std::size_t cancelAt = g.executed.size();
                                    post(L"https://app.localhost/",
                                         command(g.key, 34, "__chooseFile", accept), 34);
                                    whenFileDialogOpens("a cancel", [=](HWND cancelled) {
                                        SetForegroundWindow(cancelled);
                                        later(300, [=] {
                                            pressKey(VK_ESCAPE);
                                            whenDone(
                                                [=] { return !replyTo(cancelAt, 34).empty(); },
                                                [=] {
                                                    check(replyTo(cancelAt, 34) ==
                                                                  "window.__PARVOLA__.reply(34, "
                                                                  "true, null);" &&
                                                              payloadsOf(executedSince(cancelAt),
                                                                         "parvola://digest-started")
                                                                  .empty(),
                                                          "a cancelled dialog is answered null and "
                                                          "starts no run",
                                                          joined(executedSince(cancelAt)));
                                                    check(viewHasFocus(),
                                                          "after a cancelled file dialog the "
                                                          "keyboard focus is back in the view",
                                                          focusText());
                                                    keyboardChoice();
                                                });
                                        });
                                    });
                                });
                        });
                });
            });
        });
    });
}

// The record saved through the system's save dialog with nothing but Return pressed: the dialog
// opens beside the run's file with the proposed name, so the record lands there (the test checks
// its last line with sha256sum -c in that folder).
// It is about run, the start-up file's finished run, which the host holds the file to.
// A moment as the page's record writes one, here in UTC: "…+00:00（UTC …Z）".
std::string recordMoment(std::int64_t milliseconds) {
    std::int64_t seconds = milliseconds / 1000;
    if (milliseconds < 0 && milliseconds % 1000 != 0) --seconds;
    ULARGE_INTEGER ticks{};
    ticks.QuadPart = static_cast<ULONGLONG>(seconds + 11'644'473'600LL) * 10'000'000ULL;
    const FILETIME file{ticks.LowPart, ticks.HighPart};
    SYSTEMTIME utc{};
    FileTimeToSystemTime(&file, &utc);
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u", utc.wYear, utc.wMonth,
                  utc.wDay, utc.wHour, utc.wMinute, utc.wSecond);
    return std::string(text) + "+00:00\uff08UTC " + text + "Z\uff09";
}

void saveRecord(const std::string& digits, const std::string& name, const std::string& run) {
    const wchar_t* title = L"\u4fdd\u5b58\u8a18\u9304";
    // The record says what the run found of its file, as its start announced it; the host saves
    // no other.
    std::string size = "0", modified = "0";
    for (const auto& payload : payloadsOf(executedSince(0), "parvola://digest-started")) {
        std::smatch found;
        if (runIn(payload) != run) continue;
        if (std::regex_search(payload, found, std::regex("\"size\":([0-9]+)"))) size = found[1];
        if (std::regex_search(payload, found, std::regex("\"modified\":(-?[0-9]+)"))) {
            modified = found[1];
        }
    }
    const std::string moment = recordMoment(std::stoll(modified));
    const std::string text = "# Parvola SHA-256 記錄\\n# 文件：" + name + "\\n# 大小：" + size +
                             " 位元組\\n# 修改時間：" + moment + "\\n# 生成時間：" + moment +
                             "\\n# SHA-256 碼：0x" + digits +
                             "\\n# 程式：Parvola 1.2.0\\n# 核對：在文件所在的資料夾執行 "
                             "sha256sum -c 此記錄，或把此記錄貼到 Parvola\\n" +
                             digits + "  " + name + "\\n";
    const std::size_t asked = g.executed.size();
    post(L"https://app.localhost/",
         command(
             g.key, 53, "__saveRecord",
             R"({"text":")" + text + R"(","name":")" + name + R"(.sha256.txt","run":)" + run + "}"),
         53);
    whenDone([=] { return findFileDialog(title) != nullptr; },
             [=] {
                 HWND dialog = findFileDialog(title);
                 check(dialog != nullptr && GetWindow(dialog, GW_OWNER) == g.parent,
                       "the system's save dialog opens, owned by the window");
                 if (dialog == nullptr) {
                     finish();
                     return;
                 }
                 SetForegroundWindow(dialog);
                 later(300, [=] {
                     // The proposed name and folder, taken as they are.
                     pressKey(VK_RETURN);
                     whenDone([=] { return !replyTo(asked, 53).empty(); },
                              [=] {
                                  check(replyTo(asked, 53) ==
                                            R"(window.__PARVOLA__.reply(53, true, "saved");)",
                                        "the record is saved with the dialog's defaults",
                                        joined(executedSince(asked)) +
                                            (findFileDialog(title)
                                                 ? " (still open; focus " +
                                                       utf8(windowText(GetFocus())) + ")"
                                                 : " (closed)"));
                                  finish();
                              });
                 });
             });
}

// The file named on the command line ("\u5b63\u5ea6 \u5831\u544a" and an extension) is judged
// by the page's gate only once the page asks, and then digested like a choice, or refused.
void startupFile() {
    const std::string expected = environment("PARVOLA_STAND_IN_STARTUP_DIGEST");
    const std::string stem = R"(\u5b63\u5ea6 \u5831\u544a)";
    const std::size_t asked = g.executed.size();
    check(post(L"https://app.localhost/",
               command(g.key, 50, "__setGate", R"({"agreed":true,"extensions":[".pdf"]})"), 50),
          "__setGate with the key is answered");
    post(L"https://app.localhost/", command(g.key, 51, "__takeStartupFile", "{}"), 51);
    whenDone([=] { return !replyTo(asked, 51).empty(); },
             [=] {
                 const std::string reply = replyTo(asked, 51);
                 if (expected == "type") {
                     const auto scripts = executedSince(asked);
                     check(reply == "window.__PARVOLA__.reply(51, true, null);" &&
                               delivered(scripts, "parvola://file-refused",
                                         R"({"name":")" + stem + R"(.exe","notice":"type"})") &&
                               payloadsOf(scripts, "parvola://digest-started").empty(),
                           "the start-up file of a refused type gets the type notice and no run",
                           joined(scripts));
                     finish();
                     return;
                 }
                 const std::string run = runIn(reply);
                 check(!run.empty() && reply == R"(window.__PARVOLA__.reply(51, true, {"name":")" +
                                                    stem + R"(.pdf","run":)" + run + "});",
                       "the start-up file is answered with its name and run",
                       joined(executedSince(asked)));
                 whenDone(
                     [=] { return !runEvents(asked, run).empty(); },
                     [=] {
                         const auto events = runEvents(asked, run);
                         check(events.size() == 1 &&
                                   delivered(events, "parvola://digest-finished",
                                             R"({"digest":")" + expected + R"(","run":)" + run +
                                                 R"(,"sm3":null})"),
                               "the host delivers the start-up file's digest, equal to sha256sum's",
                               joined(events));
                         const std::size_t again = g.executed.size();
                         post(L"https://app.localhost/",
                              command(g.key, 52, "__takeStartupFile", "{}"), 52);
                         whenDone([=] { return !replyTo(again, 52).empty(); },
                                  [=] {
                                      check(replyTo(again, 52) ==
                                                "window.__PARVOLA__.reply(52, true, null);",
                                            "the start-up file is handed over once",
                                            joined(executedSince(again)));
                                      saveRecord(expected.substr(2), stem + ".pdf", run);
                                  });
                     });
             });
}

// A whole choice by keyboard alone, as a person makes it: Tab to the choose area, Enter, the
// file's name typed into the dialog and Enter, then Tab to the copy button and Enter. Each key goes
// to whichever window has the keyboard focus, so each step shows where the focus is.
void keyboardChoice() {
    const std::string accept = R"({"accept":".ofd,.docx,.jpg,.pdf"})";
    const std::wstring path =
        wide(environment("PARVOLA_STAND_IN_DROPS")) + L"\\\u5408\u540c v2.pdf";
    g.pageFocus.clear();
    g.copyPressed = false;
    const std::size_t asked = g.executed.size();
    g.choosePressed = [accept] {
        // The page asks for the dialog as it does on Enter; the answer comes once it closes.
        post(L"https://app.localhost/", command(g.key, 40, "__chooseFile", accept), 40);
    };
    SetForegroundWindow(g.parent);
    later(200, [=] {
        check(viewHasFocus(), "keyboard: the active window's keyboard focus is in the view",
              focusText());
        pressKey(VK_TAB);
        later(200, [=] {
            check(g.pageFocus == "choose", "keyboard: Tab reaches the choose area",
                  "page focus \"" + g.pageFocus + "\", " + focusText());
            pressKey(VK_RETURN);
            whenFileDialogOpens("keyboard: Enter on the choose area", [=](HWND dialog) {
                const HWND focus = GetFocus();
                check(dialog != nullptr && focus != nullptr &&
                          (focus == dialog || IsChild(dialog, focus)),
                      "keyboard: the open dialog has the keyboard focus", focusText());
                later(300, [=] {
                    typeKeys(path);
                    later(300, [=] {
                        pressKey(VK_RETURN);
                        whenDone(
                            [=] { return !replyTo(asked, 40).empty(); },
                            [=] {
                                check(runIn(replyTo(asked, 40)) != "",
                                      "keyboard: the file typed into the dialog is chosen",
                                      replyTo(asked, 40));
                                later(300, [=] {
                                    check(viewHasFocus(),
                                          "keyboard: after the dialog the focus is in the view",
                                          focusText());
                                    pressKey(VK_TAB);
                                    later(200, [=] {
                                        check(g.pageFocus == "copy",
                                              "keyboard: Tab then reaches the copy button",
                                              "page focus \"" + g.pageFocus + "\", " + focusText());
                                        pressKey(VK_RETURN);
                                        later(200, [=] {
                                            check(g.copyPressed, "keyboard: Enter presses copy");
                                            finish();
                                        });
                                    });
                                });
                            });
                    });
                });
            });
        });
    });
}

// ---- Playing the page
// ----------------------------------------------------------------------------

std::string readDistFile(const std::string& relative) {
    char folder[MAX_PATH] = "";
    GetEnvironmentVariableA("PARVOLA_STAND_IN_DIST", folder, sizeof folder);
    std::ifstream file(std::string(folder) + "\\" + relative, std::ios::binary);
    if (!file) return "(missing " + relative + ")";
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Runs one request through the host's handler; the response set, if any.
Response* request(const std::wstring& uri, HRESULT* result) {
    auto* req = make<Request>(requestTable(), {ICoreWebView2WebResourceRequest::kIid});
    req->uri = uri;
    auto* args =
        make<EventArgs>(resourceArgsTable(), {ICoreWebView2WebResourceRequestedEventArgs::kIid});
    args->request = req;
    *result =
        g.resource->Invoke(viewInterface(), as<ICoreWebView2WebResourceRequestedEventArgs>(args));
    // Microsoft: "If response is not set, the request will continue as it is", whatever the
    // handler returned; for these schemes that means leaving the page.
    const std::string text = utf8(uri);
    for (const char* scheme : {"file:", "http:", "https:"}) {
        if (args->response == nullptr && text.starts_with(scheme)) {
            check(false, "the host answers " + text, "left without a response, it goes out");
        }
    }
    Response* response = args->response;
    release(args);
    release(req);
    // Microsoft: the runtime reads a response's stream on a background thread, once the handler
    // has returned; the host's stream must stand that.
    if (response != nullptr && response->content != nullptr) {
        std::thread([response] {
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            response->body = readStream(response->content);
            response->content->Release();
            response->content = nullptr;
            CoUninitialize();
        }).join();
    }
    return response;
}

// What is wrong with a raw header string by the strictest of Microsoft's words for it ("delimited
// by CRLF (optional in last header)"): "name: value" lines delimited by CRLF, with no delimiter
// after the last; empty when nothing is.
std::string headerFormatProblem(const std::string& headers) {
    if (headers.empty()) return {};
    if (headers.ends_with("\r\n")) return "a delimiter after the last header";
    std::size_t start = 0;
    while (start <= headers.size()) {
        const std::size_t end = std::min(headers.find("\r\n", start), headers.size());
        const std::string line = headers.substr(start, end - start);
        if (line.find_first_of("\r\n") != std::string::npos) return "a bare CR or LF in a line";
        const std::size_t colon = line.find(':');
        if (colon == 0 || colon == std::string::npos) return "a line without a name: " + line;
        start = end + 2;
    }
    return {};
}

void checkServed(const std::string& path, const std::string& distFile, const std::string& type) {
    HRESULT hr = S_OK;
    Response* response = request(L"https://app.localhost" + wide(path), &hr);
    const std::string what = "GET " + path;
    if (response == nullptr) {
        check(false, what + " is answered", "no response, HRESULT " + std::to_string(hr));
        return;
    }
    const std::string headers = utf8(response->headers);
    check(SUCCEEDED(hr) && response->status == 200 && response->reason == L"OK",
          what + " is 200 OK", std::to_string(response->status) + " " + utf8(response->reason));
    const std::string problem = headerFormatProblem(headers);
    check(problem.empty(), what + " headers are CRLF-delimited lines, none after the last",
          problem);
    check(headers ==
              "content-type: " + type + "\r\naccess-control-allow-origin: https://app.localhost",
          what + " headers", headers);
    check(response->body == readDistFile(distFile), what + " body equals dist/" + distFile,
          std::to_string(response->body.size()) + " bytes");
}

// Posts one message as the page would; true when a reply to id reached the page.
bool post(const std::wstring& source, const std::string& message, int id, std::wstring* reply) {
    return postWithFiles(source, message, id, {}, reply);
}

// The same with DOM Files beside it, as postMessageWithAdditionalObjects sends them (a runtime
// from 113 on); an empty path stands for a null entry.
bool postWithFiles(const std::wstring& source, const std::string& message, int id,
                   const std::vector<std::wstring>& files, std::wstring* reply) {
    std::vector<GUID> iids = {ICoreWebView2WebMessageReceivedEventArgs::kIid};
    if (g.filesInMessages) iids.push_back(ICoreWebView2WebMessageReceivedEventArgs2::kIid);
    auto* args = make<EventArgs>(messageArgsTable(), iids);
    args->source = source;
    args->message = wide(message);
    if (!files.empty()) {
        auto* objects = make<Objects>(objectsTable(), {ICoreWebView2ObjectCollectionView::kIid});
        for (const auto& path : files) {
            FileObject* file = nullptr;
            if (!path.empty()) {
                file = make<FileObject>(fileTable(), {ICoreWebView2File::kIid});
                file->path = path;
            }
            objects->items.push_back(file);
        }
        args->objects = objects;
    }
    const std::size_t before = g.executed.size();
    g.message->Invoke(viewInterface(), as<ICoreWebView2WebMessageReceivedEventArgs>(args));
    release(args);
    // The page lets go of its objects; the host must hold what it keeps of them itself.
    if (args->objects != nullptr) {
        for (Object* file : static_cast<Objects*>(args->objects)->items) {
            if (file != nullptr) release(file);
        }
        release(args->objects);
    }
    const std::wstring expected = L"window.__PARVOLA__.reply(" + std::to_wstring(id) + L",";
    for (std::size_t i = before; i < g.executed.size(); ++i) {
        if (g.executed[i].starts_with(expected)) {
            if (reply != nullptr) *reply = g.executed[i];
            return true;
        }
    }
    return false;
}

std::string command(const std::string& key, int id, const std::string& cmd,
                    const std::string& args) {
    std::string text = "{";
    if (!key.empty()) text += "\"key\":\"" + key + "\",";
    return text + "\"id\":" + std::to_string(id) + ",\"cmd\":\"" + cmd + "\",\"args\":" + args +
           "}";
}

// The order of the host's calls up to the navigation: everything registered before it.
bool calledBefore(const std::string& call, const std::string& later) {
    std::size_t first = g.calls.size(), last = g.calls.size();
    for (std::size_t i = 0; i < g.calls.size(); ++i) {
        if (g.calls[i] == call && first == g.calls.size()) first = i;
        if (g.calls[i] == later) last = i;
    }
    return first < last && last < g.calls.size();
}

bool loadPage() {
    // The page's start scripts are its contract with the host: four of them, in order.
    check(g.scripts.size() == 4, "four start scripts", std::to_string(g.scripts.size()));
    if (g.scripts.size() != 4) return false;
    const char* markers[] = {"defineProperty(window, 'ipc'", "__PARVOLA_POST__",
                             "__PARVOLA_METADATA__", "__PARVOLA__"};
    for (int i = 0; i < 4; ++i) {
        check(utf8(g.scripts[i]).find(markers[i]) != std::string::npos,
              "start script " + std::to_string(i + 1) + " holds " + markers[i]);
    }
    check(utf8(g.scripts[0]).find("window.chrome.webview") != std::string::npos,
          "the page bridge posts through window.chrome.webview");
    check(utf8(g.scripts[2]).find("[\"main\"]") != std::string::npos,
          "the window metadata names the window main");
    std::smatch found;
    const std::string core = utf8(g.scripts[3]);
    if (!std::regex_search(core, found, std::regex("const key = \"([0-9a-f]{32})\";"))) {
        check(false, "the core script holds the run's key");
        return false;
    }
    g.key = found[1];
    return post(L"https://app.localhost/",
                command(g.key, 1, "__initialized", R"({"url":"https://app.localhost/"})"), 1);
}

void closeWindowSoon() {
    later(100, [] { PostMessageW(g.parent, WM_CLOSE, 0, 0); });
}

void finish() {
    note("played, %d failure(s)", g_failures);
    if (g.mode != "stay") closeWindowSoon();
}

void play() {
    note("playing the page");
    check(viewHasFocus() && g.moveFocusCalls > 0,
          "the loaded page has the keyboard focus, moved there by MoveFocus", focusText());
    // Settings, in the host's own terms.
    const std::pair<const char*, BOOL> expectedSettings[] = {
        {"IsStatusBarEnabled", FALSE},   {"AreDefaultContextMenusEnabled", TRUE},
        {"IsZoomControlEnabled", FALSE}, {"AreDevToolsEnabled", FALSE},
        {"IsPinchZoomEnabled", FALSE},   {"AreDefaultScriptDialogsEnabled", FALSE},
    };
    for (const auto& [name, value] : expectedSettings) {
        const bool set = g.settingValues.count(name) != 0;
        check(set && g.settingValues[name] == value,
              std::string("setting ") + name + " is " + (value ? "on" : "off"),
              set ? std::to_string(g.settingValues[name]) : "never set");
    }
    check(g.options[0].size() >= 2, "environment language " + utf8(g.options[0]));
    note("environment arguments %s", utf8(g.options[1]).c_str());
    check(g.options[2] == L"99.0.1150.38", "target runtime version", utf8(g.options[2]));

    // Everything is in place before the page loads.
    check(g.navigatedTo == L"https://app.localhost/", "navigates to the page origin's root",
          utf8(g.navigatedTo));
    for (const char* call :
         {"get_Settings", "AddScriptToExecuteOnDocumentCreated", "add_WebMessageReceived",
          "AddWebResourceRequestedFilter", "add_WebResourceRequested", "add_NavigationStarting",
          "add_NewWindowRequested", "add_PermissionRequested", "add_DownloadStarting",
          "add_ProcessFailed"}) {
        check(calledBefore(call, "Navigate"), std::string(call) + " before Navigate");
    }
    check(calledBefore("put_IsStatusBarEnabled", "AddScriptToExecuteOnDocumentCreated") &&
              calledBefore("AddScriptToExecuteOnDocumentCreated", "add_WebMessageReceived") &&
              calledBefore("add_WebMessageReceived", "AddWebResourceRequestedFilter"),
          "settings, then scripts, then the message handler, then the filter");
    bool pageFilter = false, everyUri = false;
    for (const auto& [uri, context] : g.filters) {
        pageFilter = pageFilter || (uri == L"https://app.*" && context == 0);
        everyUri = everyUri || (uri == L"*" && context == 0);
    }
    check(pageFilter, "filter https://app.* for every resource context");
    check(everyUri, "filter * so that no other request goes out");
    RECT client{};
    GetClientRect(g.parent, &client);
    check(EqualRect(&client, &g.bounds) && g.visible, "controller fills the client area, visible",
          std::to_string(g.bounds.right - g.bounds.left) + "x" +
              std::to_string(g.bounds.bottom - g.bounds.top));
    if (g.mode != "stay") {
        // A resized window takes the web view with it (the window tests keep their size).
        RECT outer{};
        GetWindowRect(g.parent, &outer);
        SetWindowPos(g.parent, nullptr, 0, 0, outer.right - outer.left + 100,
                     outer.bottom - outer.top + 50, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        GetClientRect(g.parent, &client);
        check(EqualRect(&client, &g.bounds) && client.right > 0,
              "after a resize the controller still fills the client area",
              std::to_string(g.bounds.right) + "x" + std::to_string(g.bounds.bottom) + " in " +
                  std::to_string(client.right) + "x" + std::to_string(client.bottom));
        // Microsoft: the web view gets no window messages while its window is minimised, so the
        // host should hide it then (IsVisible FALSE) and show it again on restore.
        ShowWindow(g.parent, SW_MINIMIZE);
        check(IsIconic(g.parent) && !g.visible, "a minimised window hides the web view",
              std::string("IsVisible ") + (g.visible ? "TRUE" : "FALSE"));
        ShowWindow(g.parent, SW_RESTORE);
        GetClientRect(g.parent, &client);
        check(!IsIconic(g.parent) && g.visible && EqualRect(&client, &g.bounds),
              "a restored window shows the web view again, filling the client area",
              std::string("IsVisible ") + (g.visible ? "TRUE" : "FALSE"));
        check(viewHasFocus(), "a restored window gives the keyboard focus back to the view",
              focusText());
        // Alt+Tab away to another window and back: activation puts the focus on the window.
        HWND other =
            CreateWindowExW(0, L"StandInWebView", L"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                            200, 100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        SetForegroundWindow(other);
        SetFocus(other);
        const bool left = !viewHasFocus();
        SetForegroundWindow(g.parent);
        check(left && viewHasFocus(),
              "a window activated again gives the keyboard focus back to the view", focusText());
        DestroyWindow(other);
        SetForegroundWindow(g.parent);
    }

    HRESULT hr = S_OK;
    if (g.refuseContent) {
        // The runtime takes no response with content: the page's request still gets an answer.
        Response* page = request(L"https://app.localhost/", &hr);
        check(page != nullptr && page->status == 500 && page->body.empty(),
              "a page request whose content the runtime refuses is answered 500 without a body",
              page ? std::to_string(page->status) : "no response");
    } else {
        // The page: start document, module and style sheet from the host's handler.
        checkServed("/", "index.html", "text/html");
        checkServed("/assets/index-DBgp7m3H.js", "assets\\index-DBgp7m3H.js", "text/javascript");
        checkServed("/assets/index-Dyit8re2.css", "assets\\index-Dyit8re2.css", "text/css");
    }
    Response* outside = request(L"https://example.com/track.js", &hr);
    check(outside != nullptr && outside->status >= 400 && outside->body.empty(),
          "an outside request is refused without going out",
          outside ? std::to_string(outside->status) : "no response");
    Response* file = request(L"file:///C:/windows/win.ini", &hr);
    check(file != nullptr && file->status == 403 && file->body.empty(),
          "a file: request is refused", file ? std::to_string(file->status) : "no response");
    Response* data = request(L"data:text/plain,hello", &hr);
    check(data == nullptr && SUCCEEDED(hr), "a data: URI is left to the web view");

    // Messages: the start report and greet with the key are answered, the rest is not.
    check(loadPage(), "__initialized with the key is answered");
    std::wstring reply;
    const bool greeted = post(L"https://app.localhost/",
                              command(g.key, 2, "greet", R"({"name":"wine"})"), 2, &reply);
    check(greeted && reply ==
                         L"window.__PARVOLA__.reply(2, true, \"Hello, wine! You've been "
                         L"greeted from C++!\");",
          "greet with the key reaches the page's reply", utf8(reply));
    check(!post(L"https://app.localhost/", command("", 3, "greet", R"({"name":"x"})"), 3),
          "greet without the key is ignored");
    check(!post(L"https://app.localhost/",
                command("00000000000000000000000000000000", 4, "greet", R"({"name":"x"})"), 4),
          "greet with another key is ignored");
    check(!post(L"https://example.com/", command(g.key, 5, "greet", R"({"name":"x"})"), 5),
          "greet from another origin is ignored");

    // Lockdown.
    auto navigate = [](ICoreWebView2NavigationStartingEventHandler* handler,
                       const std::wstring& uri) {
        auto* args = make<EventArgs>(navigationArgsTable(),
                                     {ICoreWebView2NavigationStartingEventArgs::kIid});
        args->uri = uri;
        args->userInitiated = TRUE;
        handler->Invoke(viewInterface(), as<ICoreWebView2NavigationStartingEventArgs>(args));
        release(args);
        return args->cancel;
    };
    check(navigate(g.navigationStarting, L"https://example.com/") == TRUE,
          "a navigation to https://example.com/ is cancelled");
    check(g.frameNavigationStarting != nullptr &&
              navigate(g.frameNavigationStarting, L"https://example.com/frame") == TRUE,
          "a frame navigation away is cancelled");
    check(navigate(g.navigationStarting, L"https://app.localhost/") == FALSE,
          "a navigation inside the page origin goes ahead");

    auto* window =
        make<EventArgs>(newWindowArgsTable(), {ICoreWebView2NewWindowRequestedEventArgs::kIid});
    window->uri = L"https://example.com/popup";
    g.newWindow->Invoke(viewInterface(), as<ICoreWebView2NewWindowRequestedEventArgs>(window));
    release(window);
    check(window->handled == TRUE && !window->newWindowSet, "a new window is refused");

    auto* download =
        make<EventArgs>(downloadArgsTable(), {ICoreWebView2DownloadStartingEventArgs::kIid});
    if (g.download != nullptr) {
        g.download->Invoke(viewInterface(), as<ICoreWebView2DownloadStartingEventArgs>(download));
    }
    check(download->cancel == TRUE, "a download is cancelled");

    // The page's paste control reads the clipboard; nothing else is granted, nor to another origin.
    struct PermissionCase {
        COREWEBVIEW2_PERMISSION_KIND kind;
        const wchar_t* uri;
        COREWEBVIEW2_PERMISSION_STATE state;
        const char* what;
    };
    for (const auto& [kind, uri, state, what] : {
             PermissionCase{COREWEBVIEW2_PERMISSION_KIND_CAMERA, L"https://app.localhost/",
                            COREWEBVIEW2_PERMISSION_STATE_DENY, "a camera permission is denied"},
             PermissionCase{COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ, L"https://app.localhost/",
                            COREWEBVIEW2_PERMISSION_STATE_ALLOW,
                            "the page's clipboard read is allowed"},
             PermissionCase{
                 COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ, L"https://app.localhost.example.com/",
                 COREWEBVIEW2_PERMISSION_STATE_DENY, "another origin's clipboard read is denied"},
         }) {
        auto* permission = make<EventArgs>(permissionArgsTable(),
                                           {ICoreWebView2PermissionRequestedEventArgs::kIid});
        permission->uri = uri;
        permission->permissionKind = kind;
        g.permission->Invoke(viewInterface(),
                             as<ICoreWebView2PermissionRequestedEventArgs>(permission));
        check(permission->state == state, what);
    }

    if (g.mode == "play") {
        // Message boxes and drags run their own loops, so they come after this step.
        later(50, scriptDialogs);
    } else if (g.mode == "startup") {
        later(50, startupFile);
    } else {
        finish();
    }
}

void raiseProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    auto* args =
        make<EventArgs>(processFailedArgsTable(), {ICoreWebView2ProcessFailedEventArgs::kIid});
    args->failedKind = kind;
    g.processFailed->Invoke(viewInterface(), as<ICoreWebView2ProcessFailedEventArgs>(args));
    release(args);
}

void raiseBrowserProcessExited(Environment* environment,
                               COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind) {
    if (environment == nullptr || environment->exited == nullptr) return;
    note("browser process exited, %s",
         kind == COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_NORMAL ? "normally" : "failed");
    auto* args = make<EventArgs>(browserExitedArgsTable(),
                                 {ICoreWebView2BrowserProcessExitedEventArgs::kIid});
    args->exitKind = kind;
    environment->exited->Invoke(as<ICoreWebView2Environment>(environment),
                                as<ICoreWebView2BrowserProcessExitedEventArgs>(args));
    release(args);
}

// The view's window lost the keyboard focus; the controller says so (no arguments).
void raiseLostFocus() {
    ++g.lostFocusRaised;
    if (g.lostFocus != nullptr) {
        g.lostFocus->Invoke(as<ICoreWebView2Controller>(g.controller), nullptr);
    }
}

void failRenderProcess() {
    note("render process fails");
    raiseProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
}

// While the page's render process is busy the runtime reports it unresponsive again, about every
// 15 s as Microsoft's process-events page gives for example, until it answers. A page busy for 15 s
// is left alone; one still reported after 30 s is reloaded once, and its new page loads.
constexpr UINT kUnresponsiveEveryMs = 15'000;
void busyReports(int sent) {
    if (sent == 2) {
        check(g.reloads == 0, "a page busy for 15 s is not reloaded",
              std::to_string(g.reloads) + " reload(s)");
    }
    if (sent == 3) {
        check(g.reloads == 1, "a page reported unresponsive for 30 s, every 15 s, is reloaded once",
              std::to_string(g.reloads) + " reload(s)");
        if (g.reloads == 1) {
            check(
                post(L"https://app.localhost/",
                     command(g.key, 7, "__initialized", R"({"url":"https://app.localhost/"})"), 7),
                "the reloaded page reports that it loaded");
        }
        finish();
        return;
    }
    note("render process unresponsive");
    raiseProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
    later(sent + 1 < 3 ? kUnresponsiveEveryMs : 200, [sent] { busyReports(sent + 1); });
}

// One browser exit as the runtime tells it: the web view's ProcessFailed and, where the
// environment has its fifth version, BrowserProcessExited of the failed kind, one right after the
// other (the host's answer to the first is still under way when the second comes).
void exitBrowser() {
    auto* environment = static_cast<Environment*>(g.environment);
    environment->browserFailed = true;
    if (g.exitedFirst) {
        raiseBrowserProcessExited(environment, COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_FAILED);
    }
    raiseProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
    if (!g.exitedFirst) {
        raiseBrowserProcessExited(environment, COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_FAILED);
    }
}

// The browser process exits once the page loaded. Microsoft: the web view is closed then, and the
// app must create a new one from a new environment. In browser-exit-early the new one's browser
// process exits too, before its page loaded.
void browserExit() {
    if (!g.browserExited) {
        check(loadPage(), "the page loaded");
        check(g.oldEnvironment || calledBefore("add_BrowserProcessExited", "Navigate"),
              "the host watches the environment's BrowserProcessExited");
        g.browserExited = true;
        note("browser process exits");
        exitBrowser();
        return;
    }
    check(g.environments == 2 && g.views == 2 && g.scripts.size() == 4,
          "after the browser process exited, the page is loaded in a new web view of a new "
          "environment",
          std::to_string(g.environments) + " environment(s), " + std::to_string(g.views) +
              " view(s), " + std::to_string(g.scripts.size()) + " start script(s)");
    if (g.mode == "browser-exit-early") {
        note("browser process exits again");
        exitBrowser();
        later(2000, [] {
            note("FAIL: still running after the second exit");
            closeWindowSoon();
        });
        return;
    }
    check(loadPage(), "the new web view's page loaded");
    // A second new web view for the same exit would come now, with a third environment.
    later(500, [] {
        check(g.environments == 2 && g.views == 2, "one exit, told twice, gives one new web view",
              std::to_string(g.environments) + " environment(s)");
        finish();
    });
}

// The runtime makes the web view's windows anew now and then with no page load. The window that
// had the keyboard focus goes with its old windows, and Windows then puts the focus nowhere; the
// controller tells of it only by LostFocus.
void renewWindows() {
    const int raised = g.lostFocusRaised;
    const bool hadFocus = viewHasFocus();
    DestroyWindow(g.child);
    g.child = nullptr;
    if (hadFocus && GetFocus() != nullptr) SetFocus(nullptr);
    if (hadFocus && g.lostFocusRaised == raised) raiseLostFocus();
    createChildWindow();
}

void renew() {
    check(loadPage(), "the page loaded");
    check(viewHasFocus(), "the loaded page has the keyboard focus", focusText());
    renewWindows();
    check(GetFocus() == nullptr, "windows made anew take the focus with them", focusText());
    whenDone(viewHasFocus, [] {
        check(viewHasFocus(),
              "after the runtime made its windows anew with no page load, the keyboard focus is "
              "back in the view",
              focusText());
        // In the background the view's windows are made anew too; the window the user went
        // to keeps the focus.
        HWND other =
            CreateWindowExW(0, L"StandInWebView", L"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                            200, 100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        SetForegroundWindow(other);
        SetFocus(other);
        renewWindows();
        later(500, [other] {
            check(GetForegroundWindow() == other && GetFocus() == other,
                  "a window in the background leaves the focus where the user took it",
                  focusText());
            SetForegroundWindow(g.parent);
            check(viewHasFocus(), "activated again, the window gives the focus to the view",
                  focusText());
            DestroyWindow(other);
            // Minimised, nothing is moved: the view is hidden.
            ShowWindow(g.parent, SW_MINIMIZE);
            const int calls = g.moveFocusCalls;
            raiseLostFocus();
            later(300, [calls] {
                check(g.moveFocusCalls == calls, "no MoveFocus while the window is minimised",
                      std::to_string(g.moveFocusCalls - calls) + " call(s)");
                ShowWindow(g.parent, SW_RESTORE);
                check(viewHasFocus(), "restored, the view has the keyboard focus", focusText());
                finish();
            });
        });
    });
}

void busy() {
    check(loadPage(), "the page loaded");
    busyReports(0);
}

void crash() {
    check(loadPage(), "the page loaded");
    failRenderProcess();
    check(g.reloads == 1, "the first failure reloads the page", std::to_string(g.reloads));
    // The reloaded page reports again, and then its render process fails once more.
    later(100, [] {
        post(L"https://app.localhost/",
             command(g.key, 2, "__initialized", R"({"url":"https://app.localhost/"})"), 2);
        failRenderProcess();
        // The host should have ended the run; if it is still here, say so and leave.
        later(2000, [] {
            note("FAIL: still running after the second failure (%d reloads)", g.reloads);
            closeWindowSoon();
        });
    });
}

// ---- Entry points
// ---------------------------------------------------------------------------------

std::wstring ownPath() {
    HMODULE module = nullptr;
    GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCWSTR>(&ownPath), &module);
    wchar_t path[MAX_PATH] = L"";
    GetModuleFileNameW(module, path, MAX_PATH);
    return path;
}

void readOptions(IUnknown* given) {
    ICoreWebView2EnvironmentOptions* options = nullptr;
    if (given == nullptr || FAILED(given->QueryInterface(ICoreWebView2EnvironmentOptions::kIid,
                                                         reinterpret_cast<void**>(&options)))) {
        note("FAIL: the options object does not answer ICoreWebView2EnvironmentOptions");
        ++g_failures;
        return;
    }
    LPWSTR text = nullptr;
    if (SUCCEEDED(options->get_Language(&text))) g.options[0] = taken(text);
    if (SUCCEEDED(options->get_AdditionalBrowserArguments(&text))) g.options[1] = taken(text);
    if (SUCCEEDED(options->get_TargetCompatibleBrowserVersion(&text))) g.options[2] = taken(text);
    options->Release();
}

// A web view with nothing registered on it yet.
void makeView() {
    ++g.views;
    g.controller = make<Object>(controllerTable(), {ICoreWebView2Controller::kIid});
    g.view = make<Object>(viewTable(), {ICoreWebView2::kIid, ICoreWebView2_2::kIid,
                                        ICoreWebView2_3::kIid, ICoreWebView2_4::kIid});
    g.settings =
        make<Object>(settingsTable(), {ICoreWebView2Settings::kIid, ICoreWebView2Settings2::kIid,
                                       ICoreWebView2Settings3::kIid, ICoreWebView2Settings4::kIid,
                                       ICoreWebView2Settings5::kIid});
    g.calls.clear();
    g.settingValues.clear();
    g.scripts.clear();
    g.filters.clear();
    g.navigatedTo.clear();
    g.navigationStarting = nullptr;
    g.frameNavigationStarting = nullptr;
    g.newWindow = nullptr;
    g.permission = nullptr;
    g.scriptDialog = nullptr;
    g.processFailed = nullptr;
    g.lostFocus = nullptr;
    g.download = nullptr;
    g.message = nullptr;
    g.resource = nullptr;
    g.closed = false;
}

HRESULT begin(PCWSTR userDataFolder, IUnknown* options,
              ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    g.mode = mode();
    g.controllerFailure = environment("PARVOLA_STAND_IN_CONTROLLER");
    g.refuseContent = environment("PARVOLA_STAND_IN_RESPONSES") == "no-content";
    if (const std::string version = environment("PARVOLA_STAND_IN_VERSION"); !version.empty()) {
        g.version = wide(version);
    }
    g.filesInMessages = std::stoi("0" + utf8(g.version.substr(0, g.version.find(L'.')))) >= 113;
    registerDragImageHelper();
    g.oldEnvironment = environment("PARVOLA_STAND_IN_ENVIRONMENT") == "old";
    g.exitedFirst = environment("PARVOLA_STAND_IN_EXIT_ORDER") == "exited-first";
    note("library %s", utf8(ownPath()).c_str());
    note("user data folder %s", userDataFolder ? utf8(userDataFolder).c_str() : "(none)");
    readOptions(options);
    note("arguments %s", utf8(g.options[1]).c_str());
    if (g.mode == "refuse") return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    if (g.mode == "quit") {
        PostQuitMessage(0);
        return S_OK;
    }
    if (handler == nullptr) return E_POINTER;
    handler->AddRef();
    g.environmentHandler = handler;
    if (g.mode.empty()) return S_OK;  // never completes

    // Each start makes an environment of its own; the web view's objects are made once.
    std::vector<GUID> versions = {ICoreWebView2Environment::kIid};
    if (!g.oldEnvironment) {
        versions.insert(versions.end(),
                        {ICoreWebView2Environment2::kIid, ICoreWebView2Environment3::kIid,
                         ICoreWebView2Environment4::kIid, ICoreWebView2Environment5::kIid});
    }
    auto* created = make<Environment>(environmentTable(), versions);
    created->number = ++g.environments;
    note("environment %d", created->number);
    g.environment = created;
    if (g.controller == nullptr) makeView();
    later(50, [done = handler, created] {
        if (g.mode == "fail") {
            done->Invoke(E_FAIL, nullptr);
        } else {
            done->Invoke(S_OK, as<ICoreWebView2Environment>(created));
        }
        done->Release();
    });
    return S_OK;
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browserExecutableFolder, PCWSTR userDataFolder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    note("entry loader, browser folder %s",
         browserExecutableFolder ? utf8(browserExecutableFolder).c_str() : "(none)");
    return begin(userDataFolder, options, handler);
}

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE
    CreateWebViewEnvironmentWithOptionsInternal(
        BOOL flag, int runtimeKind, PCWSTR userDataFolder, IUnknown* options,
        ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    note("entry runtime, flag %d, kind %d", flag, runtimeKind);
    return begin(userDataFolder, options, handler);
}
