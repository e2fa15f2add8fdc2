#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_settings.hpp"
#include "core/command.hpp"
#include "core/error.hpp"
#include "shell/rules/command_line_rule.hpp"

namespace parvola::shell {

// How a failed start-up ends: this prefix and the error's description on stderr, then this status.
inline constexpr std::string_view kStartUpFailurePrefix = "error while running application: ";
inline constexpr int kStartUpFailureStatus = 101;

// Writes the one line that reports a failed start-up to stderr and returns the status the process
// then ends with.
int reportStartUpFailure(const Error& error);

// Answers the page's command calls; the shell's own "__"-prefixed commands never reach it.
using CommandHandler = std::function<void(CommandRequest)>;

// Hooks for automated tests and benchmarks. The program itself leaves them empty. The pointers are
// the backend's native objects (on GTK a WebKitWebView* and a GtkWindow*, on Windows an
// ICoreWebView2* and the window's HWND).
struct Automation {
    // Called once the web view exists and is fully set up, right before the first navigation.
    std::function<void(void* nativeWebView, void* nativeWindow)> webViewCreated;
    // Called with the document's URL each time a page reports "__initialized".
    std::function<void(const std::string& url)> pageInitialized;
    // When set, receives the targets that openScope allows instead of the system's default handler.
    std::function<void(const std::string& target)> openExternal;
    // When set, is asked first each time the host would show its file dialog: it returns the paths
    // to answer with (the first is taken; an empty list cancels), or nothing to let the user pick
    // in the system's dialog. The host digests its answer like the dialog's.
    std::function<std::optional<std::vector<std::string>>()> chooseFiles;
};

// Collects what run needs besides the settings. Its defaults are the shell's: a command handler
// that rejects every command as not found, and no automation.
class Builder {
public:
    Builder();

    // Replaces the command handler.
    Builder& invokeHandler(CommandHandler handler);
    Builder& automation(Automation hooks);
    // The file to list and digest once the page's agreement is ticked (opened from a file manager).
    Builder& startupFile(std::optional<std::filesystem::path> path);

    const CommandHandler& commandHandler() const { return m_handler; }
    const Automation& automationHooks() const { return m_automation; }
    const std::optional<std::filesystem::path>& startupFile() const { return m_startupFile; }

private:
    CommandHandler m_handler;
    Automation m_automation;
    std::optional<std::filesystem::path> m_startupFile;
};

// What the program was started with (see readArguments): the action its arguments ask for and,
// to run, the file named (`parvola FILE`, or Explorer's "Open with") made absolute, and a note
// for stderr (files not taken, a location that is no local file).
struct StartRequest {
    CommandLine::Action action = CommandLine::Action::Run;
    std::optional<std::filesystem::path> file;
    std::string message;
};
// Each backend defines it, since Windows gives its arguments as UTF-16 and not through argv.
StartRequest readCommandLine(int argc, char** argv);
// For a request that opens no window (help, version, misuse): writes its text and returns the
// status the process ends with.
int answerWithoutWindow(const StartRequest& request);

// Builds the application, creates every window of settings.windows in order and runs the event
// loop on the calling thread. Returns the loop's exit status (0 once the last window is closed or
// the process is asked to quit), or an error when the application or a window cannot be built.
// main returns that status itself, so destructors run and nothing but main decides the exit.
// Each backend (gtk/, win/) defines this function.
std::expected<int, Error> run(Builder builder, AppSettings settings);

}  // namespace parvola::shell
