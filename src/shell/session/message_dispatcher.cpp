/*
 * Checks each page message for the run's key, a call id and a command name, then hands the
 * arguments and a one-shot reply to the handler registered under that name, or to the fallback.
 * Replies and events go back as scripts calling the page's global.
 */
#include "shell/session/message_dispatcher.hpp"

#include <memory>
#include <utility>

#include "shell/session/script_literal.hpp"
#include "shell/session/start_scripts.hpp"

namespace parvola::shell {
namespace {

// Compares without stopping at the first difference, so timing tells nothing about the key.
bool sameKey(std::string_view a, std::string_view b) {
    // Only the length can end the check early; keys of equal length always scan every byte.
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) difference |= a[i] ^ b[i];
    return difference == 0;
}

}  // namespace

std::string replyScript(std::uint64_t id, ReplyKind kind, const nlohmann::json& value) {
    return "window." + std::string(kCoreGlobal) + ".reply(" + std::to_string(id) + ", " +
           (kind == ReplyKind::Resolve ? "true" : "false") + ", " + toScriptLiteral(value) + ");";
}

std::string eventScript(std::string_view event, const nlohmann::json& payload) {
    return "window." + std::string(kCoreGlobal) + ".deliver(" +
           toScriptLiteral(std::string(event)) + ", " + toScriptLiteral(payload) + ");";
}

MessageDispatcher::MessageDispatcher(std::string key, PageBackend& backend, CommandHandler fallback)
    : m_key(std::move(key)), m_backend(backend), m_fallback(std::move(fallback)) {}

void MessageDispatcher::handle(const protocol::Command& command, Handler handler) {
    m_handlers.insert_or_assign(std::string(command.name), std::move(handler));
}

MessageOutcome MessageDispatcher::receive(std::string_view message) {
    // The page bridge posts a pointer message on every move; skip parsing for those.
    if (message.starts_with(R"({"mouse":)")) return MessageOutcome::Mouse;

    // The non-throwing parse turns malformed text into a discarded value, which is dropped.
    auto parsed = nlohmann::json::parse(message, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return MessageOutcome::Dropped;
    auto key = parsed.find("key");
    if (key == parsed.end() || !key->is_string() ||
        !sameKey(key->get_ref<const std::string&>(), m_key)) {
        return MessageOutcome::Dropped;
    }
    auto id = parsed.find("id");
    // Without an unsigned id there is no call to answer, so a negative, fractional or missing id
    // drops the message.
    if (id == parsed.end() || !id->is_number_unsigned()) return MessageOutcome::Dropped;
    const auto callId = id->get<std::uint64_t>();

    auto command = parsed.find("cmd");
    // From here the id is known, so a bad command is rejected rather than dropped and the page's
    // call settles.
    if (command == parsed.end() || !command->is_string()) {
        m_backend.runScript(replyScript(callId, ReplyKind::Reject, "invalid command message"));
        return MessageOutcome::Dispatched;
    }
    auto found = parsed.find("args");
    // Missing args become an empty object, which the typed handlers parse like any other.
    nlohmann::json arguments = found == parsed.end() ? nlohmann::json::object() : std::move(*found);

    // Every call is answered once; a second answer from a handler is dropped.
    auto answered = std::make_shared<bool>(false);
    // The flag is shared, so every copy of the reply sees the first answer; the backend must
    // outlive the reply.
    Reply reply = [callId, answered, backend = &m_backend](ReplyKind kind, nlohmann::json value) {
        if (*answered) return;
        *answered = true;
        backend->runScript(replyScript(callId, kind, value));
    };
    std::string name = command->get<std::string>();
    if (auto handler = m_handlers.find(name); handler != m_handlers.end()) {
        handler->second(arguments, std::move(reply));
    } else {
        // Unregistered names reach the fallback with the same reply, so they too are answered
        // once.
        m_fallback(CommandRequest{std::move(name), std::move(arguments), std::move(reply)});
    }
    return MessageOutcome::Dispatched;
}

}  // namespace parvola::shell
