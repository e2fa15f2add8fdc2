/*
 * Lets file drags over a window's descendants reach a listener as Hovered, Dropped or Cancelled,
 * with the paths in UTF-8. DragEnter reads the CF_HDROP paths once and keeps in m_hovering whether
 * there were any. DragOver answers from that flag, and DragLeave and Drop clear it. takeOverDrops
 * installs one target on each descendant window.
 */
#include "shell/win/drop_target.hpp"

#include <shellapi.h>

#include "shell/win/wide_text.hpp"

namespace parvola::win {

HRESULT FileDropTarget::QueryInterface(REFIID iid, void** out) {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IDropTarget) || IsEqualIID(iid, IID_IUnknown)) {
        *out = static_cast<IDropTarget*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG FileDropTarget::Release() {
    // The count left is returned from a local, since the object may already be deleted.
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
}

HRESULT FileDropTarget::DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect) {
    const auto paths = droppedFilePaths(data);
    // DragOver gets no data object, so this flag is all it has to answer from.
    m_hovering = !paths.empty();
    if (effect != nullptr) *effect = m_hovering ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    if (m_hovering && m_listener) m_listener(FileDrop::Hovered, paths);
    return S_OK;
}

HRESULT FileDropTarget::DragOver(DWORD, POINTL, DWORD* effect) {
    if (effect != nullptr) *effect = m_hovering ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    return S_OK;
}

HRESULT FileDropTarget::DragLeave() {
    // Cancelled follows only a Hovered that was reported, and always carries no paths.
    if (m_hovering && m_listener) m_listener(FileDrop::Cancelled, {});
    m_hovering = false;
    return S_OK;
}

HRESULT FileDropTarget::Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) {
    const auto paths = droppedFilePaths(data);
    m_hovering = false;
    if (effect != nullptr) *effect = paths.empty() ? DROPEFFECT_NONE : DROPEFFECT_COPY;
    if (!paths.empty() && m_listener) m_listener(FileDrop::Dropped, paths);
    return S_OK;
}

std::vector<std::string> droppedFilePaths(IDataObject* data) {
    std::vector<std::string> paths;
    if (data == nullptr) return paths;
    FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    if (FAILED(data->GetData(&format, &medium))) return paths;
    if (auto* drop = static_cast<HDROP>(GlobalLock(medium.hGlobal))) {
        // The index 0xFFFFFFFF asks for the number of files, not for a name.
        const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
        for (UINT i = 0; i < count; ++i) {
            // The length excludes the terminator. For "C:\a" it is 4, so the buffer holds 5, and
            // the resize drops the trailing NUL.
            const UINT length = DragQueryFileW(drop, i, nullptr, 0);
            std::wstring path(length + 1, L'\0');
            DragQueryFileW(drop, i, path.data(), length + 1);
            path.resize(length);
            paths.push_back(narrow(path));
        }
        GlobalUnlock(medium.hGlobal);
    }
    // This runs even if the lock failed, so the medium is always released.
    ReleaseStgMedium(&medium);
    return paths;
}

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
            // A window that already has a target refuses a second registration, so the old one is
            // revoked first. Windows whose registration still fails are left out of the returned
            // list.
            RevokeDragDrop(child);
            if (SUCCEEDED(RegisterDragDrop(child, walk->target))) walk->windows.push_back(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&walk));
    return walk.windows;
}

}  // namespace parvola::win
