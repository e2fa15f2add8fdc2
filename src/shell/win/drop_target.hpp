#pragma once

#include <ole2.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "shell/win/com.hpp"

namespace parvola::win {

// What a drag of files over the web view did.
enum class FileDrop { Hovered, Dropped, Cancelled };

// The listener of the drop takeover: the paths of the files (empty for Cancelled).
using FileDropListener = std::function<void(FileDrop, const std::vector<std::string>& paths)>;

// The OLE drop target that replaces the web view's own on each of its child windows: files get
// the copy effect and reach the listener, anything else gets the no-drop effect and is ignored.
class FileDropTarget final : public IDropTarget {
public:
    explicit FileDropTarget(FileDropListener listener) : m_listener(std::move(listener)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD keys, POINTL point,
                                        DWORD* effect) override;
    HRESULT STDMETHODCALLTYPE DragOver(DWORD keys, POINTL point, DWORD* effect) override;
    HRESULT STDMETHODCALLTYPE DragLeave() override;
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keys, POINTL point,
                                   DWORD* effect) override;

    // Stops reporting, for a host that is going away while OLE still holds the target.
    void detach() { m_listener = nullptr; }

private:
    std::atomic<ULONG> m_refs{1};
    FileDropListener m_listener;
    bool m_hovering = false;
};

// The file paths a dragged data object carries as CF_HDROP, in UTF-8; empty when none.
std::vector<std::string> droppedFilePaths(IDataObject* data);

// Registers target on every descendant window of parent in place of the drop target there, and
// returns the windows it was registered on.
std::vector<HWND> takeOverDrops(HWND parent, IDropTarget* target);

}  // namespace parvola::win
