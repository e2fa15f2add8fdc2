#pragma once

#include <windows.h>

#include <vector>

#include "shell/session/page_session.hpp"

namespace parvola::win {

class FileDropTarget;

// The drop takeover, for runtimes older than 113, whose page cannot send a dropped file's path: an
// OLE drop target of our own replaces the web view's on each of its child windows, so that files
// dragged over the window reach the session (hovered, dropped, called off, and the dropped files);
// text and links get the no-drop effect. The runtime's windows renewed without a page load keep
// the runtime's own target until the next load, and drops on them are lost until then.
class Drops {
public:
    // Takes over the drops on every window below window (the web view's own).
    Drops(HWND window, shell::PageSession& session);
    // Gives the windows back; a drag still held by OLE reports nothing more.
    ~Drops();
    Drops(const Drops&) = delete;
    Drops& operator=(const Drops&) = delete;

    // Takes over the windows below the window again. The runtime makes new ones, with its own drop
    // target, when it replaces the page's render process; the host calls this whenever a page
    // reports that it loaded.
    void takeOverAgain();

private:
    HWND m_window;
    shell::PageSession& m_session;
    FileDropTarget* m_target = nullptr;
    std::vector<HWND> m_windows;
};

}  // namespace parvola::win
