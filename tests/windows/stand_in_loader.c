/* A stand-in for the web view loader library, for tests only. It exports the one entry point the
 * program looks up, reports the user data folder it was given on stderr, and then behaves as the
 * environment variable PARVOLA_STAND_IN selects:
 *   (unset)      never completes, like a runtime that is still starting;
 *   quit         posts a quit message to the calling thread;
 *   fail         completes later with E_FAIL;
 *   succeed      completes later with S_OK and no environment;
 *   refuse       returns HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) at once, like a missing runtime.
 */
#include <stdio.h>
#include <string.h>
#include <windows.h>

typedef struct Handler Handler;
typedef struct {
    HRESULT(STDMETHODCALLTYPE* QueryInterface)(Handler*, REFIID, void**);
    ULONG(STDMETHODCALLTYPE* AddRef)(Handler*);
    ULONG(STDMETHODCALLTYPE* Release)(Handler*);
    HRESULT(STDMETHODCALLTYPE* Invoke)(Handler*, HRESULT, IUnknown*);
} HandlerVtbl;
struct Handler {
    const HandlerVtbl* lpVtbl;
};

static Handler* pending;
static HRESULT pendingResult;

static void CALLBACK complete(HWND hwnd, UINT msg, UINT_PTR id, DWORD time) {
    (void)hwnd, (void)msg, (void)time;
    KillTimer(NULL, id);
    if (pending == NULL) return;
    Handler* handler = pending;
    pending = NULL;
    handler->lpVtbl->Invoke(handler, pendingResult, NULL);
    handler->lpVtbl->Release(handler);
}

__declspec(dllexport) HRESULT STDMETHODCALLTYPE
    CreateCoreWebView2EnvironmentWithOptions(PCWSTR browserExecutableFolder, PCWSTR userDataFolder,
                                             IUnknown* options, Handler* handler) {
    (void)options;
    char folder[1024] = "(none)";
    if (userDataFolder != NULL) {
        WideCharToMultiByte(CP_UTF8, 0, userDataFolder, -1, folder, sizeof folder, NULL, NULL);
    }
    fprintf(stderr, "stand-in loader: browser folder %s, user data folder %s\n",
            browserExecutableFolder == NULL ? "(none)" : "(given)", folder);
    fflush(stderr);

    char mode[32] = "";
    GetEnvironmentVariableA("PARVOLA_STAND_IN", mode, sizeof mode);
    if (strcmp(mode, "refuse") == 0) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    if (strcmp(mode, "quit") == 0) {
        PostQuitMessage(0);
        return S_OK;
    }
    if (strcmp(mode, "fail") == 0 || strcmp(mode, "succeed") == 0) {
        handler->lpVtbl->AddRef(handler);
        pending = handler;
        pendingResult = strcmp(mode, "fail") == 0 ? E_FAIL : S_OK;
        SetTimer(NULL, 0, 300, complete);
        return S_OK;
    }
    /* Keep the handler, as a real loader would while the runtime starts, and never call it. */
    handler->lpVtbl->AddRef(handler);
    pending = handler;
    return S_OK;
}
