#pragma once

namespace parvola::shell {

// How many times in one run a web view whose browser process exited is replaced by a new one.
inline constexpr int kMaxBrowserRestarts = 3;

// Decides whether a web view whose browser process exited is made anew (the page starts over, as
// on a reload) or the run ends: a process that exits before the page of its view loaded would
// only do so again, and one that keeps exiting is given up on after kMaxBrowserRestarts.
class BrowserRestarts {
public:
    // The page of the current view loaded.
    void pageLoaded() { m_pageLoaded = true; }
    // The browser process exited; true when a new environment and view may be made.
    bool exited() {
        if (!m_pageLoaded || m_restarts == kMaxBrowserRestarts) return false;
        ++m_restarts;
        m_pageLoaded = false;
        return true;
    }

private:
    bool m_pageLoaded = false;
    int m_restarts = 0;
};

}  // namespace parvola::shell
