#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "shell/rules/accept_filter.hpp"

namespace parvola::shell {

// What a page session asks of the platform's web view host. Every function but
// postToWindowThread is called on the window's thread.
class PageBackend {
public:
    using FileDialogAnswer = std::function<void(std::optional<std::filesystem::path>)>;

    // Runs script in the page's top frame; its result is not needed.
    virtual void runScript(const std::string& script) = 0;
    // Runs task on the window's thread, once; called from worker threads.
    virtual void postToWindowThread(std::function<void()> task) = 0;
    // Shows the system's dialog for one file to open, modal on the window and filtered as filter
    // says, and calls answer once: with the path the user picked, or with nothing. answer may be
    // called before this returns.
    virtual void showFileDialog(const AcceptFilter& filter, FileDialogAnswer answer) = 0;
    // Shows the system's dialog for one file to save, modal on the window, proposing
    // suggestedName in folder (when given) and asking before an existing file is replaced; answer
    // as for showFileDialog.
    virtual void showSaveDialog(const std::string& suggestedName,
                                const std::optional<std::filesystem::path>& folder,
                                FileDialogAnswer answer) = 0;
    // Loads the page again after its render process failed.
    virtual void reload() = 0;
    // Hands a target that openScope allows to the system's default handler.
    virtual void openExternal(const std::string& target) = 0;
    // Starts moving the window with the pointer (drag regions).
    virtual void startWindowDrag() = 0;
    // The web view cannot go on: the run ends with error.
    virtual void fail(Error error) = 0;
    // A document of the page reported that it loaded.
    virtual void pageLoaded() {}
    // Says text to the screen reader through the host's own accessible objects; a host whose web
    // view passes the page's own announcements on leaves it to those.
    virtual void announce(const std::string& /*text*/) {}

protected:
    ~PageBackend() = default;
};

}  // namespace parvola::shell
