/*
 * Tests how MessageDispatcher handles raw message text from the page. A message with the run's
 * exact key and a non-negative integer id reaches a command registered with handle() or, failing
 * that, the command handler. Every answer goes back as a reply script that RecordingBackend
 * records. Messages without the key or a valid id are dropped with no reply, pointer messages get
 * their own outcome, and each request is answered at most once. The last two tests check the reply
 * and event scripts directly.
 */
#include "shell/session/message_dispatcher.hpp"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "recording_backend.hpp"

namespace parvola::shell {
namespace {

// The run's key. The cases below drop messages whose key differs by one character or one extra
// character.
constexpr const char* kKey = "0123456789abcdef0123456789abcdef";

// A dispatcher with one registered command; what reaches the command handler is kept.
struct Harness {
    RecordingBackend backend;
    std::vector<CommandRequest> requests;
    std::vector<nlohmann::json> dragArguments;
    MessageDispatcher dispatcher;

    // An empty handler is replaced by one that records each request in requests. Otherwise the
    // given handler, by default the Builder's, receives every unregistered command.
    explicit Harness(CommandHandler handler = Builder().commandHandler())
        : dispatcher(
              kKey, backend,
              handler ? handler : [this](CommandRequest r) { requests.push_back(r); }) {
        // kDrag is registered on the dispatcher itself, so the command handler never sees it. Its
        // handler answers twice to exercise the rule that only the first answer counts.
        dispatcher.handle(protocol::kDrag, [this](const nlohmann::json& arguments, auto reply) {
            dragArguments.push_back(arguments);
            reply(ReplyKind::Resolve, "dragged");
            reply(ReplyKind::Resolve, "again");  // a second answer is ignored
        });
    }

    // Serialises the JSON, so every message still goes through receive's text parsing.
    MessageOutcome send(const nlohmann::json& message) {
        return dispatcher.receive(message.dump());
    }
    const std::vector<std::string>& scripts() const { return backend.scripts; }
};

// Every message built here carries the key and args. id defaults to 7.
nlohmann::json command(std::string cmd, nlohmann::json args, std::uint64_t id = 7) {
    return {{"key", kKey}, {"id", id}, {"cmd", std::move(cmd)}, {"args", std::move(args)}};
}

TEST(MessageDispatcher, AnswersUnknownCommandsThroughTheHandler) {
    Harness harness;
    // The name keeps its trailing space in the reply, which leaves two spaces before "not found".
    // The outcome is still Dispatched, not Dropped.
    EXPECT_EQ(harness.send(command("Greet ", {{"name", "x"}})), MessageOutcome::Dispatched);
    ASSERT_EQ(harness.scripts().size(), 1u);
    EXPECT_EQ(harness.scripts()[0],
              R"(window.__PARVOLA__.reply(7, false, "command Greet  not found");)");
}

TEST(MessageDispatcher, HandsNameArgumentsAndAReplyToTheHandler) {
    std::vector<CommandRequest> seen;
    Harness harness([&](CommandRequest request) {
        seen.push_back(request);
        // Only this first reply reaches the backend. The reject after it must add no script.
        request.reply(ReplyKind::Resolve, "first");
        request.reply(ReplyKind::Reject, "second");  // a second answer is ignored
    });
    harness.send(command("greet", {{"name", "Ada"}}, 42));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].command, "greet");
    EXPECT_EQ(seen[0].arguments, (nlohmann::json{{"name", "Ada"}}));
    EXPECT_EQ(harness.scripts(),
              std::vector<std::string>{R"(window.__PARVOLA__.reply(42, true, "first");)"});
}

TEST(MessageDispatcher, MissingArgumentsBecomeAnEmptyObject) {
    std::vector<CommandRequest> seen;
    Harness harness([&](CommandRequest request) { seen.push_back(request); });
    // Written by hand, because command() always adds args and this message must arrive without
    // them.
    harness.dispatcher.receive(R"({"key":")" + std::string(kKey) + R"(","id":1,"cmd":"greet"})");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].arguments, nlohmann::json::object());
}

TEST(MessageDispatcher, DropsMessagesWithoutTheRunsKeyOrAnId) {
    // The cases are: empty, non-JSON or cut-off text; JSON that is no object; a missing key; a key
    // one character off; a key one character longer; a number as the key; and an id that is
    // missing, negative or given as text.
    const std::vector<std::string> messages = {
        "",
        "not json",
        R"({"key": )",
        R"([1, 2])",
        R"("text")",
        R"({"id": 1, "cmd": "greet", "args": {}})",
        R"({"key": "0123456789abcdef0123456789abcdee", "id": 1, "cmd": "greet"})",
        R"({"key": "0123456789abcdef0123456789abcdef0", "id": 1, "cmd": "greet"})",
        R"({"key": 5, "id": 1, "cmd": "greet"})",
        R"({"key": "0123456789abcdef0123456789abcdef", "cmd": "greet"})",
        R"({"key": "0123456789abcdef0123456789abcdef", "id": -1, "cmd": "greet"})",
        R"({"key": "0123456789abcdef0123456789abcdef", "id": "1", "cmd": "greet"})",
    };
    for (const auto& message : messages) {
        SCOPED_TRACE(message);
        // A fresh harness per message, so one message's script cannot hide another's.
        Harness harness;
        EXPECT_EQ(harness.dispatcher.receive(message), MessageOutcome::Dropped);
        EXPECT_TRUE(harness.scripts().empty());
        EXPECT_TRUE(harness.requests.empty());
    }
}

TEST(MessageDispatcher, RejectsAKeyedMessageWithoutACommandName) {
    Harness harness;
    // The key and id are valid, so instead of a drop the page gets a rejection for the cmd that is
    // not a string.
    harness.dispatcher.receive(R"({"key":")" + std::string(kKey) + R"(","id":3,"cmd":5})");
    EXPECT_EQ(harness.scripts(),
              std::vector<std::string>{
                  R"(window.__PARVOLA__.reply(3, false, "invalid command message");)"});
}

TEST(MessageDispatcher, IgnoresPointerMessages) {
    Harness harness;
    // A message without a key that carries mouse gets the Mouse outcome and no reply.
    EXPECT_EQ(harness.dispatcher.receive(R"({"mouse":"move","x":1,"y":2})"), MessageOutcome::Mouse);
    EXPECT_TRUE(harness.scripts().empty());
}

TEST(MessageDispatcher, HandsARegisteredCommandItsArgumentsAndAnswersOnce) {
    Harness harness;
    harness.send(command("__drag", {{"x", 1}}, 3));
    EXPECT_EQ(harness.dragArguments, (std::vector<nlohmann::json>{{{"x", 1}}}));
    EXPECT_EQ(harness.scripts(),
              std::vector<std::string>{R"(window.__PARVOLA__.reply(3, true, "dragged");)"});
    // The registered command answered, so nothing reached the command handler.
    EXPECT_TRUE(harness.requests.empty());
}

TEST(ReplyScript, EscapesEverythingThatCouldEndTheLiteral) {
    const std::string tricky = "\"');</script>\n\\ \u2028\u2029 \u00e9 \xff";
    const std::string script = replyScript(5, ReplyKind::Resolve, tricky);
    // Every byte must be printable ASCII. Quotes, the closing script tag, line breaks, U+2028,
    // U+2029 and non-ASCII characters all leave the literal only as escapes.
    for (unsigned char c : script) EXPECT_TRUE(c >= 0x20 && c < 0x7f) << int(c);
    const std::string prefix = "window.__PARVOLA__.reply(5, true, ";
    ASSERT_TRUE(script.starts_with(prefix));
    ASSERT_TRUE(script.ends_with(");"));
    const auto literal = script.substr(prefix.size(), script.size() - prefix.size() - 2);
    // Parsing the literal back gives the original text, with the invalid byte replaced by U+FFFD.
    EXPECT_EQ(nlohmann::json::parse(literal), "\"');</script>\n\\ \u2028\u2029 \u00e9 \ufffd");
}

TEST(EventScript, DeliversNameAndPayload) {
    // The event name is written as a JSON string, followed by the payload as JSON.
    EXPECT_EQ(eventScript(protocol::kFileDrop.name, nlohmann::json::array({"/tmp/a b.pdf"})),
              R"(window.__PARVOLA__.deliver("parvola://file-drop", ["/tmp/a b.pdf"]);)");
}

}  // namespace
}  // namespace parvola::shell
