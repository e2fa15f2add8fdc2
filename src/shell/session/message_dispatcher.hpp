#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>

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

    // The answer of one call of command Message, typed as the protocol declares it.
    template <class Message>
    class Answer {
    public:
        explicit Answer(Reply reply) : m_reply(std::move(reply)) {}
        void resolve(const typename Message::Answer& answer) const {
            m_reply(ReplyKind::Resolve, Message::toJson(answer));
        }
        void reject(std::string text) const { m_reply(ReplyKind::Reject, std::move(text)); }

    private:
        Reply m_reply;
    };

    void handle(const protocol::Command& command, Handler handler);
    // Registers handle for the protocol's command Message: it gets the parsed arguments, and a
    // call whose arguments do not parse is rejected with the parse's text before it.
    template <class Message, class Handle>
    void handle(Handle handle) {
        this->handle(Message::command,
                     [handle = std::move(handle)](const nlohmann::json& arguments, Reply reply) {
                         auto parsed = Message::parse(arguments);
                         if (!parsed) {
                             reply(ReplyKind::Reject, std::move(parsed.error()));
                             return;
                         }
                         handle(std::move(*parsed), Answer<Message>(std::move(reply)));
                     });
    }
    MessageOutcome receive(std::string_view message);

private:
    std::string m_key;
    PageBackend& m_backend;
    CommandHandler m_fallback;
    std::map<std::string, Handler, std::less<>> m_handlers;
};

// The script that settles the page's pending command call id.
std::string replyScript(std::uint64_t id, ReplyKind kind, const nlohmann::json& value);

// The script that delivers a shell event to the page's listeners.
std::string eventScript(std::string_view event, const nlohmann::json& payload);

}  // namespace parvola::shell
