#include "shell/win/drops.hpp"

#include <ole2.h>
#include <shellapi.h>
#include <shlobj.h>

#include <string>

#include "shell/rules/drop_rule.hpp"
#include "shell/win/webview2/com.hpp"
#include "shell/win/webview2/wide_text.hpp"

namespace parvola::win {

namespace {

using shell::DragPhase;

// The file paths a dragged data object carries as CF_HDROP, as the system names them (UTF-16,
// which may hold an unpaired surrogate); empty when none.
std::vector<std::wstring> droppedFilePaths(IDataObject* data) {
    std::vector<std::wstring> paths;
    if (data == nullptr) return paths;
    FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    if (FAILED(data->GetData(&format, &medium))) return paths;
    if (auto* drop = static_cast<HDROP>(GlobalLock(medium.hGlobal))) {
        const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
        for (UINT i = 0; i < count; ++i) {
            const UINT length = DragQueryFileW(drop, i, nullptr, 0);
            std::wstring path(length + 1, L'\0');
            DragQueryFileW(drop, i, path.data(), length + 1);
            path.resize(length);
            paths.push_back(std::move(path));
        }
        GlobalUnlock(medium.hGlobal);
    }
    ReleaseStgMedium(&medium);
    return paths;
}

// Registers target on every descendant window of parent in place of the drop target there, and
// returns the windows it was registered on.
std::vector<HWND> takeOverDrops(HWND parent, IDropTarget* target) {
    struct Walk {
        IDropTarget* target;
        std::vector<HWND> windows;
    } walk{target, {}};
    // EnumChildWindows visits every descendant, so nested web view windows are covered too.
    EnumChildWindows(
        parent,
        [](HWND child, LPARAM data) -> BOOL {
            auto* walk = reinterpret_cast<Walk*>(data);
            RevokeDragDrop(child);
            if (SUCCEEDED(RegisterDragDrop(child, walk->target))) walk->windows.push_back(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&walk));
    return walk.windows;
}

}  // namespace

// The effect a file drop answers with, from those the source allows: copy, or else link (the file
// is only read either way), never move, which would tell the source to delete its file.
DWORD fileEffect(DWORD allowed) {
    if ((allowed & DROPEFFECT_COPY) != 0) return DROPEFFECT_COPY;
    if ((allowed & DROPEFFECT_LINK) != 0) return DROPEFFECT_LINK;
    return DROPEFFECT_NONE;
}

// The OLE drop target: files get an effect the source allows and reach the listener, anything
// else (no CF_HDROP: text, links, an attachment that is no file yet) gets the no-drop effect and
// is ignored. The system's drag image helper draws the source's image under the pointer, which a
// target of one's own would otherwise hide.
class FileDropTarget final : public ComObject<IDropTarget, IID_IDropTarget> {
public:
    using Listener = std::function<void(DragPhase, const std::vector<std::wstring>& paths)>;

    FileDropTarget(HWND window, Listener listener)
        : m_window(window), m_listener(std::move(listener)) {
        // Without the helper (a system without it) drags work as before, without the image.
        CoCreateInstance(CLSID_DragDropHelper, nullptr, CLSCTX_INPROC_SERVER, IID_IDropTargetHelper,
                         reinterpret_cast<void**>(m_image.GetAddressOf()));
    }

    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD, POINTL at,
                                        DWORD* effect) override {
        const auto paths = droppedFilePaths(data);
        // A source that allows neither copy nor link offers nothing this program may take.
        m_hovering = !paths.empty() && effect != nullptr && fileEffect(*effect) != DROPEFFECT_NONE;
        if (effect != nullptr) *effect = m_hovering ? fileEffect(*effect) : DROPEFFECT_NONE;
        if (m_image) {
            POINT point{at.x, at.y};
            m_image->DragEnter(m_window, data, &point, effect ? *effect : DROPEFFECT_NONE);
        }
        if (m_hovering && m_listener) m_listener(DragPhase::Hovered, paths);
        return S_OK;
    }
    // On entry *effect holds what the source allows; the answer must be one of those.
    HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL at, DWORD* effect) override {
        if (effect != nullptr) *effect = m_hovering ? fileEffect(*effect) : DROPEFFECT_NONE;
        if (m_image) {
            POINT point{at.x, at.y};
            m_image->DragOver(&point, effect ? *effect : DROPEFFECT_NONE);
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DragLeave() override {
        if (m_image) m_image->DragLeave();
        if (m_hovering && m_listener) m_listener(DragPhase::Cancelled, {});
        m_hovering = false;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL at, DWORD* effect) override {
        auto paths = droppedFilePaths(data);
        m_hovering = false;
        const DWORD answer = effect != nullptr ? fileEffect(*effect) : DROPEFFECT_NONE;
        if (answer == DROPEFFECT_NONE) paths.clear();
        if (effect != nullptr) *effect = paths.empty() ? DROPEFFECT_NONE : answer;
        if (m_image) {
            POINT point{at.x, at.y};
            m_image->Drop(data, &point, effect ? *effect : DROPEFFECT_NONE);
        }
        if (!paths.empty() && m_listener) m_listener(DragPhase::Dropped, paths);
        return S_OK;
    }

    // Stops reporting, for a host that is going away while OLE still holds the target.
    void detach() { m_listener = nullptr; }

private:
    HWND m_window;
    Listener m_listener;
    ComPtr<IDropTargetHelper> m_image;
    bool m_hovering = false;
};

Drops::Drops(HWND window, shell::PageSession& session) : m_window(window), m_session(session) {
    m_target =
        new FileDropTarget(window, [this](DragPhase phase, const std::vector<std::wstring>& paths) {
            // CF_HDROP names local files only. The page's list shows them in UTF-8; the session
            // judges them by the names the system gave, so a name that is no text is refused as on
            // every other route, and never read as another name of replacement characters.
            std::vector<shell::DroppedItem> items;
            for (const auto& path : paths)
                items.push_back({shell::DroppedItem::Kind::LocalFile, narrow(path)});
            const shell::Drop drop = shell::readDrop(items);
            if (phase != DragPhase::Dropped) {
                m_session.dragged(phase, drop.shown);
                return;
            }
            m_session.dropReceived(drop.shown,
                                   std::vector<std::filesystem::path>(paths.begin(), paths.end()));
        });
    m_windows = takeOverDrops(window, m_target);
}

void Drops::takeOverAgain() {
    // Windows that are gone are skipped by the walk; ours are registered again, which is harmless.
    m_windows = takeOverDrops(m_window, m_target);
}

Drops::~Drops() {
    for (HWND each : m_windows) RevokeDragDrop(each);
    m_target->detach();
    m_target->Release();
}

}  // namespace parvola::win
