#pragma once

namespace parvola::shell {

// How many times in one run a web view whose browser process exited is replaced by a new one.
inline constexpr int kMaxBrowserRestarts = 3;

// How the runtime reports that the browser process of the current web view ended. One exit that
// failed comes as a ProcessFailed of the web view and, on runtimes that have it, as a
// BrowserProcessExited of the failed kind from the environment, in either order. The normal kind
// comes only once every web view of that process was closed.
enum class BrowserExit { Failed, Normal };

// What a web view's host does about one report.
enum class BrowserExitAction {
    Restart,  // a new environment and web view; the page starts over, as on a reload
    Ignore,   // nothing: the exit was answered already, was a normal one, or the host is closing
    GiveUp,   // the run ends
};

// Decides what a browser process's exit leads to, for one window's web view. A process that exits
// before the page of its view loaded would only do so again, and one that keeps exiting is given
// up on after kMaxBrowserRestarts. Each exit is answered once, whichever of its reports comes
// first; the next view counts from viewMade. After the host's own close nothing restarts, and a
// normal exit never restarts: only the host closes its web views.
class BrowserRestarts {
public:
    // A web view is in place: exits reported from now on are its browser process's.
    void viewMade() { m_answered = false; }
    // The page of the current view loaded.
    void pageLoaded() { m_pageLoaded = true; }
    // The host closes its web view for good.
    void closing() { m_closing = true; }

    BrowserExitAction exited(BrowserExit exit) {
        if (m_closing || m_answered || exit == BrowserExit::Normal) {
            return BrowserExitAction::Ignore;
        }
        m_answered = true;
        if (!m_pageLoaded || m_restarts == kMaxBrowserRestarts) return BrowserExitAction::GiveUp;
        ++m_restarts;
        m_pageLoaded = false;
        return BrowserExitAction::Restart;
    }

private:
    bool m_pageLoaded = false;
    bool m_answered = false;
    bool m_closing = false;
    int m_restarts = 0;
};

}  // namespace parvola::shell
