#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/command.hpp"
#include "core/open_scope.hpp"
#include "shell/accept_filter.hpp"
#include "shell/shell.hpp"

namespace parvola::shell {

// What the dispatcher asks of the backend. Every function is called on the window's thread.
struct ShellServices {
    // Runs a script in the page's top frame.
    std::function<void(std::string script)> evaluate;
    // Hands a target that openScope allows to the system's default handler.
    std::function<void(const std::string& target)> openExternal;
    // Starts moving the window with the pointer (drag regions).
    std::function<void()> startWindowDrag;
    // A document reported that it has loaded.
    std::function<void(const std::string& url)> pageInitialized;
    // The page no longer wants the host's digest run with this number.
    std::function<void(std::uint64_t run)> cancelDigest;
    // Shows the system's dialog for one file to open, modal on the window and filtered as the
    // page's accept list says, then calls chosen once: with the path the user picked, or with
    // nothing when the dialog was cancelled. chosen may be called before this returns, and must not
    // be called once the backend is gone. Without it (or digestChosenFile) every request gets null.
    std::function<void(const AcceptFilter& filter,
                       std::function<void(std::optional<std::filesystem::path>)> chosen)>
        showFileDialog{};
    // Starts the host's digest run of a path the user picked and gives what the page's request
    // is answered with (DigestCoordinator::offerChoice).
    std::function<nlohmann::json(const std::filesystem::path& path)> digestChosenFile{};
    // Says a short text to the screen reader, where the web view passes none of the page's own
    // announcements on. Without it "__announce" does nothing.
    std::function<void(const std::string& text)> announce{};
};

// What became of one message, so that callers and tests can tell a dropped message from an answer.
enum class MessageOutcome {
    Dispatched,  // a command; its reply goes back through ShellServices::evaluate
    Mouse,       // one of the page bridge's pointer messages, which a framed window ignores
    Dropped,     // not JSON, not a command, or without the run's key: nothing is answered
};

// Turns the page's messages into command calls and their replies into scripts. The messages are
// JSON objects {"key", "id", "cmd", "args"}; only those with the run's key are answered. Commands
// starting with "__" belong to the shell; all others go to the command handler.
// "__chooseFile {accept}" shows the host's file dialog, one at a time: a request while it is open
// is answered null at once; the open one with the digest run of the chosen file, or null. The page
// names no path; a document that replaced the asking one gets no answer and starts no run.
// "__announce {text}" hands the text to ShellServices::announce.
class MessageDispatcher {
public:
    MessageDispatcher(std::string key, CommandHandler handler, OpenScope openScope,
                      ShellServices services);

    MessageOutcome receive(std::string_view message);

private:
    void dispatch(std::uint64_t id, std::string command, nlohmann::json arguments);
    void chooseFile(std::string accept, std::function<void(nlohmann::json)> answer);

    // Shared with the dialog's answer, which may come after the dispatcher is gone.
    struct Choosing {
        bool open = false;
        std::uint64_t document = 0;  // counts the documents that reported they loaded
    };

    std::string m_key;
    CommandHandler m_handler;
    OpenScope m_openScope;
    ShellServices m_services;
    std::shared_ptr<Choosing> m_choosing = std::make_shared<Choosing>();
};

// The JSON text of value as a JavaScript literal: ASCII only (so U+2028 and U+2029 cannot end a
// line) with invalid UTF-8 replaced.
std::string toScriptLiteral(const nlohmann::json& value);

// The script that settles the page's pending command call id.
std::string replyScript(std::uint64_t id, ReplyKind kind, const nlohmann::json& value);

// The script that delivers a shell event to the page's listeners.
std::string eventScript(std::string_view event, const nlohmann::json& payload);

// Window events of the drop takeover. Hover and drop carry the list of paths, cancel carries null.
inline constexpr std::string_view kFileDropHoverEvent = "parvola://file-drop-hover";
inline constexpr std::string_view kFileDropEvent = "parvola://file-drop";
inline constexpr std::string_view kFileDropCancelledEvent = "parvola://file-drop-cancelled";
// Sent instead of a drop's choice when a dropped file's name cannot be carried to the page (it is
// not UTF-8); the page says the file could not be read.
inline constexpr std::string_view kFileUnreadableEvent = "parvola://file-unreadable";
// The web view has the keyboard focus back (the window activated, the host's dialog closed); the
// page's focused control is not heard then unless the page moves its focus anew.
inline constexpr std::string_view kFocusReturnedEvent = "parvola://focus-returned";

}  // namespace parvola::shell
