#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/command.hpp"
#include "shell/session/page_backend.hpp"
#include "shell/session/page_protocol.hpp"
#include "shell/shell.hpp"

namespace parvola::shell {

// What became of one message, so that callers and tests can tell a dropped message from an answer.
enum class MessageOutcome {
    Dispatched,  // a command; its reply goes back through the backend's runScript
    Mouse,       // one of the page bridge's pointer messages, which a framed window ignores
    Dropped,     // not JSON, not a command, or without the run's key: nothing is answered
};

// Turns the page's messages into calls of the handlers registered by name, and their answers into
// scripts. The messages are JSON objects {"key", "id", "cmd", "args"}; only those with the run's
// key are answered, each exactly once. A name nobody registered goes to the command handler.
class MessageDispatcher {
public:
    using Reply = std::function<void(ReplyKind, nlohmann::json)>;
    using Handler = std::function<void(const nlohmann::json& arguments, Reply reply)>;

    MessageDispatcher(std::string key, PageBackend& backend, CommandHandler fallback);

    void handle(const protocol::Command& command, Handler handler);
    MessageOutcome receive(std::string_view message);

private:
    std::string m_key;
    PageBackend& m_backend;
    CommandHandler m_fallback;
    std::map<std::string, Handler, std::less<>> m_handlers;
};

// The JSON text of value as a JavaScript literal: ASCII only (so U+2028 and U+2029 cannot end a
// line) with invalid UTF-8 replaced.
std::string toScriptLiteral(const nlohmann::json& value);

// The script that settles the page's pending command call id.
std::string replyScript(std::uint64_t id, ReplyKind kind, const nlohmann::json& value);

// The script that delivers a shell event to the page's listeners.
std::string eventScript(std::string_view event, const nlohmann::json& payload);

}  // namespace parvola::shell
