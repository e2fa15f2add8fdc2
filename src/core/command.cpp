/*
 * Answers one page command call: only "greet" is known, and it needs a string under "name" in an
 * object of arguments. An unknown command, a missing key, a wrong type and success each send one
 * reply, Reject for errors and Resolve with the greeting.
 */
#include "core/command.hpp"

#include <string_view>
#include <utility>

namespace parvola {
namespace {

constexpr std::string_view kGreetCommand = "greet";
constexpr std::string_view kNameKey = "name";

// Builds the rejection text: ("greet", "name", "bad") gives "invalid args `name` for command
// `greet`: bad".
std::string argumentError(std::string_view command, std::string_view key, std::string_view reason) {
    std::string text = "invalid args `";
    text += key;
    text += "` for command `";
    text += command;
    text += "`: ";
    text += reason;
    return text;
}

}  // namespace

void handleCommand(CommandRequest request) {
    // Without a reply channel there is nobody to answer, and calling it would throw.
    auto reply = std::move(request.reply);
    if (!reply) {
        return;
    }
    if (request.command != kGreetCommand) {
        reply(ReplyKind::Reject, "command " + request.command + " not found");
        return;
    }

    const nlohmann::json& arguments = request.arguments;
    // Arrays, null and scalars have no keys, so they take the missing-key path.
    auto found = arguments.is_object() ? arguments.find(kNameKey) : arguments.end();
    if (found == arguments.end()) {
        std::string reason = "command ";
        reason += kGreetCommand;
        reason += " missing required key ";
        reason += kNameKey;
        reply(ReplyKind::Reject, argumentError(kGreetCommand, kNameKey, reason));
        return;
    }

    std::string name;
    try {
        // A non-string value such as 42 makes get throw type_error, whose message becomes the
        // reason.
        name = found->get<std::string>();
    } catch (const nlohmann::json::type_error& e) {
        reply(ReplyKind::Reject, argumentError(kGreetCommand, kNameKey, e.what()));
        return;
    }
    reply(ReplyKind::Resolve, "Hello, " + name + "! You've been greeted from C++!");
}

}  // namespace parvola
