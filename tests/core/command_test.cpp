/*
 * Drives handleCommand through its reply callback and checks that each request is answered exactly
 * once. A success is a Resolve carrying the greeting, and a failure is a Reject carrying the exact
 * error text. greet is the only command accepted here, and it needs a string under the key name.
 * Command names and keys match byte for byte, and the argument errors embed the JSON library's own
 * type-error text. A request without a reply channel must still run without throwing.
 */
#include "core/command.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace parvola {
namespace {

using nlohmann::json;

// One captured reply: whether the request resolved or was rejected, and the JSON value sent with
// it.
struct Reply {
    ReplyKind kind;
    json value;
};

// Runs one request and returns every reply it produced.
std::vector<Reply> run(std::string command, json arguments) {
    std::vector<Reply> replies;
    handleCommand(CommandRequest{
        .command = std::move(command),
        .arguments = std::move(arguments),
        .reply =
            [&replies](ReplyKind kind, json value) {
                replies.push_back({kind, std::move(value)});
            },
    });
    return replies;
}

// Expected for any arguments without a name key, including arrays, null and strings, where no key
// can be found at all.
constexpr const char* kMissingName =
    "invalid args `name` for command `greet`: command greet missing required key name";

TEST(HandleCommand, AnswersEveryRequestOnceWithTheExactText) {
    struct Case {
        const char* what;
        std::string command;
        json arguments;
        ReplyKind kind;
        std::string text;
    };
    // Names match exactly, so 'Greet' and 'greet ' are unknown, and the message repeats the name
    // verbatim, which gives the doubled space. The name is inserted unescaped, so quotes,
    // backslashes and non-ASCII text come back as given, and extra keys are ignored.
    const Case cases[] = {
        {"greets",
         "greet",
         {{"name", "Ada"}},
         ReplyKind::Resolve,
         "Hello, Ada! You've been greeted from C++!"},
        {"empty name",
         "greet",
         {{"name", ""}},
         ReplyKind::Resolve,
         "Hello, ! You've been greeted from C++!"},
        {"non-ASCII name",
         "greet",
         {{"name", "世界"}},
         ReplyKind::Resolve,
         "Hello, 世界! You've been greeted from C++!"},
        {"quotes and backslash kept",
         "greet",
         {{"name", R"("a" \ 'b')"}},
         ReplyKind::Resolve,
         R"(Hello, "a" \ 'b'! You've been greeted from C++!)"},
        {"extra keys ignored",
         "greet",
         {{"name", "x"}, {"other", 1}},
         ReplyKind::Resolve,
         "Hello, x! You've been greeted from C++!"},
        {"letter case", "Greet", {{"name", "Ada"}}, ReplyKind::Reject, "command Greet not found"},
        {"trailing space",
         "greet ",
         {{"name", "Ada"}},
         ReplyKind::Reject,
         "command greet  not found"},
        {"empty command", "", {{"name", "Ada"}}, ReplyKind::Reject, "command  not found"},
        {"unknown command", "open", json::object(), ReplyKind::Reject, "command open not found"},
        {"missing key", "greet", json::object(), ReplyKind::Reject, kMissingName},
        {"key differs in case", "greet", {{"Name", "Ada"}}, ReplyKind::Reject, kMissingName},
        {"arguments an array", "greet", json::array({"name"}), ReplyKind::Reject, kMissingName},
        {"arguments null", "greet", nullptr, ReplyKind::Reject, kMissingName},
        {"arguments a string", "greet", "name", ReplyKind::Reject, kMissingName},
        {"name a number",
         "greet",
         {{"name", 42}},
         ReplyKind::Reject,
         "invalid args `name` for command `greet`: "
         "[json.exception.type_error.302] type must be string, but is number"},
        {"name null",
         "greet",
         {{"name", nullptr}},
         ReplyKind::Reject,
         "invalid args `name` for command `greet`: "
         "[json.exception.type_error.302] type must be string, but is null"},
        {"name an array",
         "greet",
         {{"name", json::array({"Ada"})}},
         ReplyKind::Reject,
         "invalid args `name` for command `greet`: "
         "[json.exception.type_error.302] type must be string, but is array"},
        {"name an object",
         "greet",
         {{"name", {{"first", "Ada"}}}},
         ReplyKind::Reject,
         "invalid args `name` for command `greet`: "
         "[json.exception.type_error.302] type must be string, but is object"},
        {"name a bool",
         "greet",
         {{"name", true}},
         ReplyKind::Reject,
         "invalid args `name` for command `greet`: "
         "[json.exception.type_error.302] type must be string, but is boolean"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto replies = run(c.command, c.arguments);
        // Checking the count first keeps replies[0] in range; zero or two replies would both fail
        // here.
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].kind, c.kind);
        // Both outcomes send a JSON string; if something else arrives, dump shows what came
        // instead.
        ASSERT_TRUE(replies[0].value.is_string()) << replies[0].value.dump();
        EXPECT_EQ(replies[0].value.get<std::string>(), c.text);
    }
}

// With a null reply function the request must neither throw nor call through the empty function.
TEST(HandleCommand, ToleratesAMissingReplyChannel) {
    EXPECT_NO_THROW(handleCommand(
        CommandRequest{.command = "greet", .arguments = {{"name", "Ada"}}, .reply = nullptr}));
}

}  // namespace
}  // namespace parvola
