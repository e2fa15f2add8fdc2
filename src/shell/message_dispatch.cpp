/*
 * Checks each message from the page against the run's key and a numeric call id, then sends it to
 * a shell command or to the command handler. Every call is settled by a script built by
 * replyScript and run through ShellServices::evaluate. The file dialog state in Choosing is shared
 * with the dialog's pending answer. That answer checks the count of loaded documents, so a page
 * that was replaced gets no reply.
 */
#include "shell/message_dispatch.hpp"

#include <memory>
#include <utility>

#include "shell/start_scripts.hpp"

namespace parvola::shell {
namespace {

// Compares without stopping at the first difference, so timing tells nothing about the key.
bool sameKey(std::string_view a, std::string_view b) {
    // Only the length can differ in timing; equal-length keys are always compared over every byte.
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) difference |= a[i] ^ b[i];
    return difference == 0;
}

}  // namespace

std::string toScriptLiteral(const nlohmann::json& value) {
    return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

std::string replyScript(std::uint64_t id, ReplyKind kind, const nlohmann::json& value) {
    // For id 7 resolved with null this gives "window.<global>.reply(7, true, null);".
    return "window." + std::string(kCoreGlobal) + ".reply(" + std::to_string(id) + ", " +
           (kind == ReplyKind::Resolve ? "true" : "false") + ", " + toScriptLiteral(value) + ");";
}

std::string eventScript(std::string_view event, const nlohmann::json& payload) {
    // The event name also goes through the JSON encoder, so it lands in the script as a quoted,
    // escaped string.
    return "window." + std::string(kCoreGlobal) + ".deliver(" +
           toScriptLiteral(std::string(event)) + ", " + toScriptLiteral(payload) + ");";
}

MessageDispatcher::MessageDispatcher(std::string key, CommandHandler handler, OpenScope openScope,
                                     ShellServices services)
    : m_key(std::move(key)),
      m_handler(std::move(handler)),
      m_openScope(std::move(openScope)),
      m_services(std::move(services)) {}

MessageOutcome MessageDispatcher::receive(std::string_view message) {
    // The page bridge posts a pointer message on every move; skip parsing for those.
    if (message.starts_with(R"({"mouse":)")) return MessageOutcome::Mouse;

    // With exceptions off, malformed text yields a discarded value instead of throwing.
    auto parsed = nlohmann::json::parse(message, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return MessageOutcome::Dropped;
    auto key = parsed.find("key");
    if (key == parsed.end() || !key->is_string() ||
        !sameKey(key->get_ref<const std::string&>(), m_key)) {
        return MessageOutcome::Dropped;
    }
    auto id = parsed.find("id");
    // Without a usable unsigned id there is no call to answer, so negative, fractional or missing
    // ids are dropped silently.
    if (id == parsed.end() || !id->is_number_unsigned()) return MessageOutcome::Dropped;
    const auto callId = id->get<std::uint64_t>();

    auto command = parsed.find("cmd");
    if (command == parsed.end() || !command->is_string()) {
        // From here on the id is known, so a message without a command string is answered with a
        // rejection rather than dropped.
        m_services.evaluate(replyScript(callId, ReplyKind::Reject, "invalid command message"));
        return MessageOutcome::Dispatched;
    }
    auto arguments = parsed.find("args");
    dispatch(callId, command->get<std::string>(),
             arguments == parsed.end() ? nlohmann::json::object() : std::move(*arguments));
    return MessageOutcome::Dispatched;
}

void MessageDispatcher::dispatch(std::uint64_t id, std::string command, nlohmann::json arguments) {
    // Every call is answered once; a second answer from the handler is dropped.
    auto answered = std::make_shared<bool>(false);
    // The evaluate function is copied so that the reply still works if the handler answers after
    // the dispatcher is gone.
    auto evaluate = m_services.evaluate;
    auto reply = [id, answered, evaluate](ReplyKind kind, nlohmann::json value) {
        if (*answered) return;
        *answered = true;
        evaluate(replyScript(id, kind, value));
    };

    // Gives an empty string for non-object args, a missing name or a non-string value.
    const auto stringArgument = [&](const char* name) -> std::string {
        auto it = arguments.is_object() ? arguments.find(name) : arguments.end();
        return it != arguments.end() && it->is_string() ? it->get<std::string>() : std::string();
    };

    if (command == "__initialized") {
        // Counting each load makes any file dialog opened by an earlier document stale, so its
        // answer is discarded.
        ++m_choosing->document;
        if (m_services.pageInitialized) m_services.pageInitialized(stringArgument("url"));
        reply(ReplyKind::Resolve, nullptr);
    } else if (command == "__open") {
        const std::string target = stringArgument("url");
        if (!m_openScope.allows(target)) {
            reply(ReplyKind::Reject, "target " + target + " is not allowed by openScope");
            return;
        }
        if (m_services.openExternal) m_services.openExternal(target);
        reply(ReplyKind::Resolve, nullptr);
    } else if (command == "__cancelDigest") {
        // The page names a run by its number only; which file a run reads is the host's choice.
        auto run = arguments.is_object() ? arguments.find("run") : arguments.end();
        if (run == arguments.end() || !run->is_number_unsigned()) {
            reply(ReplyKind::Reject, "__cancelDigest needs the run's number");
            return;
        }
        if (m_services.cancelDigest) m_services.cancelDigest(run->get<std::uint64_t>());
        reply(ReplyKind::Resolve, nullptr);
    } else if (command == "__chooseFile") {
        // This request is only ever resolved, with the digest result or null, and never rejected.
        chooseFile(stringArgument("accept"),
                   [reply](nlohmann::json value) { reply(ReplyKind::Resolve, std::move(value)); });
    } else if (command == "__announce") {
        const std::string text = stringArgument("text");
        if (!text.empty() && m_services.announce) m_services.announce(text);
        reply(ReplyKind::Resolve, nullptr);
    } else if (command == "__drag") {
        if (m_services.startWindowDrag) m_services.startWindowDrag();
        reply(ReplyKind::Resolve, nullptr);
    } else {
        // The reply is moved into the request, so from here the handler alone settles the call.
        m_handler(CommandRequest{std::move(command), std::move(arguments), std::move(reply)});
    }
}

void MessageDispatcher::chooseFile(std::string accept, std::function<void(nlohmann::json)> answer) {
    // A missing service, or a dialog already open, answers null at once and leaves the open dialog
    // untouched.
    if (!m_services.showFileDialog || !m_services.digestChosenFile || m_choosing->open) {
        answer(nullptr);
        return;
    }
    m_choosing->open = true;
    m_services.showFileDialog(
        parseAccept(accept),
        [choosing = m_choosing, asking = m_choosing->document, digest = m_services.digestChosenFile,
         answer = std::move(answer)](std::optional<std::filesystem::path> path) {
            // The open flag also guards against a second call of chosen for the same dialog.
            if (!choosing->open) return;
            choosing->open = false;
            // The flag is cleared before this check, so a replaced document still frees the dialog
            // slot for the next request, and no digest run starts.
            if (choosing->document != asking) return;
            answer(path ? digest(*path) : nlohmann::json(nullptr));
        });
}

}  // namespace parvola::shell
