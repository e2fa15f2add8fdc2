/*
 * Tests MessageDispatcher. It takes the JSON text posted by the page and drops it unless it
 * carries the run's key and a non-negative integer id. It then runs one of the shell's own "__"
 * commands through ShellServices, or hands the command to a CommandHandler. Each answer reaches
 * the page as a script passed to evaluate. The Harness records every service call, so a test can
 * check what the backend was asked to do and what the page was told. File dialogs are stored
 * unanswered so a test can answer them later.
 */
#include "shell/message_dispatch.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace parvola::shell {
namespace {

// The run's key; only messages whose key is a string equal to this one are taken.
constexpr const char* kKey = "0123456789abcdef0123456789abcdef";

// A dispatcher whose services record what the backend would have been asked to do.
struct Harness {
    std::vector<std::string> scripts;
    std::vector<std::string> opened;
    std::vector<std::string> initialized;
    std::vector<CommandRequest> requests;
    int drags = 0;
    // Run numbers passed to cancelDigest, in call order.
    std::vector<std::uint64_t> cancelledRuns;
    // Dialogs shown and not yet answered, with the filter each was given; the runs started.
    std::vector<std::pair<AcceptFilter, std::function<void(std::optional<std::filesystem::path>)>>>
        dialogs;
    std::vector<std::filesystem::path> digested;
    std::vector<std::string> announced;
    // Declared last, so the vectors its service lambdas write to are constructed before it and
    // destroyed after it.
    MessageDispatcher dispatcher;

    // An empty handler makes the harness record incoming commands in requests instead; a non-empty
    // one, such as the default, is used as it is.
    explicit Harness(CommandHandler handler = Builder().commandHandler())
        : dispatcher(
              kKey, handler ? handler : [this](CommandRequest r) { requests.push_back(r); },
              *OpenScope::compile(kOpenScopePattern),
              ShellServices{
                  .evaluate = [this](std::string s) { scripts.push_back(std::move(s)); },
                  .openExternal = [this](const std::string& t) { opened.push_back(t); },
                  .startWindowDrag = [this] { ++drags; },
                  .pageInitialized = [this](const std::string& url) { initialized.push_back(url); },
                  .cancelDigest = [this](std::uint64_t run) { cancelledRuns.push_back(run); },
                  .showFileDialog =
                      [this](const AcceptFilter& filter, auto chosen) {
                          // The callback is stored, not called, so the dialog stays open until a
                          // test invokes it.
                          dialogs.emplace_back(filter, std::move(chosen));
                      },
                  .digestChosenFile =
                      [this](const std::filesystem::path& path) {
                          digested.push_back(path);
                          // Each digested file gets the next run number, starting at 1, with a
                          // fixed name, so a test can match the reply text exactly.
                          return nlohmann::json{{"run", digested.size()}, {"name", "x"}};
                      },
                  .announce = [this](const std::string& text) { announced.push_back(text); },
              }) {}

    // Serializes first because receive takes the raw posted text, the same path the page's own
    // messages take.
    MessageOutcome send(const nlohmann::json& message) {
        return dispatcher.receive(message.dump());
    }
};

// The default id 7 is the one the first test expects in its reply.
nlohmann::json command(std::string cmd, nlohmann::json args, std::uint64_t id = 7) {
    return {{"key", kKey}, {"id", id}, {"cmd", std::move(cmd)}, {"args", std::move(args)}};
}

TEST(MessageDispatcher, AnswersUnknownCommandsThroughTheHandler) {
    Harness harness;
    // The trailing space in the command name is kept, which is why the reply shows two spaces.
    EXPECT_EQ(harness.send(command("Greet ", {{"name", "x"}})), MessageOutcome::Dispatched);
    ASSERT_EQ(harness.scripts.size(), 1u);
    // A reply script has the form reply(id, ok, value): true resolves the page's pending call with
    // the value, false rejects it with the message.
    EXPECT_EQ(harness.scripts[0],
              R"(window.__PARVOLA__.reply(7, false, "command Greet  not found");)");
}

TEST(MessageDispatcher, HandsNameArgumentsAndAReplyToTheHandler) {
    std::vector<CommandRequest> seen;
    Harness harness([&](CommandRequest request) {
        seen.push_back(request);
        request.reply(ReplyKind::Resolve, "first");
        request.reply(ReplyKind::Reject, "second");  // a second answer is ignored
    });
    harness.send(command("greet", {{"name", "Ada"}}, 42));
    // Only the first reply reaches the page, so a handler that answers twice can't both resolve
    // and reject one call.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].command, "greet");
    EXPECT_EQ(seen[0].arguments, (nlohmann::json{{"name", "Ada"}}));
    EXPECT_EQ(harness.scripts,
              std::vector<std::string>{R"(window.__PARVOLA__.reply(42, true, "first");)"});
}

TEST(MessageDispatcher, MissingArgumentsBecomeAnEmptyObject) {
    std::vector<CommandRequest> seen;
    Harness harness([&](CommandRequest request) { seen.push_back(request); });
    // Written by hand because command() always adds args.
    harness.dispatcher.receive(R"({"key":")" + std::string(kKey) + R"(","id":1,"cmd":"greet"})");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].arguments, nlohmann::json::object());
}

TEST(MessageDispatcher, DropsMessagesWithoutTheRunsKeyOrAnId) {
    // Malformed JSON, JSON that is not an object, and a missing, different, longer or non-string
    // key are all dropped. So is a missing, negative or string id. Each gives Dropped, with no
    // reply and no handler call.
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
        // A fresh harness for each message, so one message's effects can't hide another's.
        Harness harness;
        EXPECT_EQ(harness.dispatcher.receive(message), MessageOutcome::Dropped);
        EXPECT_TRUE(harness.scripts.empty());
        EXPECT_TRUE(harness.requests.empty());
    }
}

TEST(MessageDispatcher, RejectsAKeyedMessageWithoutACommandName) {
    Harness harness;
    // Key and id are valid here, so unlike a dropped message this one is answered, with a
    // rejection.
    harness.dispatcher.receive(R"({"key":")" + std::string(kKey) + R"(","id":3,"cmd":5})");
    EXPECT_EQ(harness.scripts,
              std::vector<std::string>{
                  R"(window.__PARVOLA__.reply(3, false, "invalid command message");)"});
}

TEST(MessageDispatcher, IgnoresPointerMessages) {
    Harness harness;
    // A pointer message with no key is classified as Mouse and gets no reply.
    EXPECT_EQ(harness.dispatcher.receive(R"({"mouse":"move","x":1,"y":2})"), MessageOutcome::Mouse);
    EXPECT_TRUE(harness.scripts.empty());
}

TEST(MessageDispatcher, OpensOnlyTargetsThatOpenScopeAllows) {
    struct Case {
        const char* target;
        bool opened;
    };
    for (const auto& [target, opened] :
         {Case{"https://example.org/", true}, Case{"mailto:ada@example.org", true},
          Case{"tel:12345", true}, Case{"HTTPS://example.org/", false},
          Case{"file:///etc/passwd", false}, Case{"https://a", false},
          Case{"javascript:alert(1)", false}}) {
        SCOPED_TRACE(target);
        Harness harness;
        harness.send(command("__open", {{"url", target}}, 9));
        // Either way the page gets exactly one reply, null on success and a rejection otherwise.
        // The handler never sees __open.
        EXPECT_EQ(harness.opened.size(), opened ? 1u : 0u);
        ASSERT_EQ(harness.scripts.size(), 1u);
        EXPECT_TRUE(harness.scripts[0].starts_with(opened ? "window.__PARVOLA__.reply(9, true, null"
                                                          : "window.__PARVOLA__.reply(9, false, "));
        EXPECT_TRUE(harness.requests.empty());
    }
}

TEST(MessageDispatcher, HandlesTheShellsOwnCommands) {
    Harness harness;
    // __initialized passes its url to pageInitialized and __drag starts a window drag; each
    // resolves with null.
    harness.send(command("__initialized", {{"url", "app://localhost/"}}, 1));
    harness.send(command("__drag", nlohmann::json::object(), 2));
    EXPECT_EQ(harness.initialized, std::vector<std::string>{"app://localhost/"});
    EXPECT_EQ(harness.drags, 1);
    EXPECT_EQ(harness.scripts,
              (std::vector<std::string>{"window.__PARVOLA__.reply(1, true, null);",
                                        "window.__PARVOLA__.reply(2, true, null);"}));
}

TEST(MessageDispatcher, AnnouncesEveryTextItIsGivenAndNothingElse) {
    Harness harness;
    // The same text sent twice is announced twice. A missing, empty or non-string text announces
    // nothing, yet each of the five calls still resolves with null.
    for (const auto& arguments :
         {nlohmann::json{{"text", "已複製"}}, nlohmann::json{{"text", "已複製"}},
          nlohmann::json::object(), nlohmann::json{{"text", ""}}, nlohmann::json{{"text", 3}}}) {
        harness.send(command("__announce", arguments, 1));
    }
    EXPECT_EQ(harness.announced, (std::vector<std::string>{"已複製", "已複製"}));
    EXPECT_EQ(harness.scripts,
              std::vector<std::string>(5, "window.__PARVOLA__.reply(1, true, null);"));
    EXPECT_TRUE(harness.requests.empty());
}

TEST(MessageDispatcher, CancelsADigestRunByItsNumberOnly) {
    Harness harness;
    // Only the non-negative integer 4 reaches cancelDigest. A missing run, -4, the string "4" and
    // an unrelated path are each rejected with id 2.
    harness.send(command("__cancelDigest", {{"run", 4}}, 1));
    for (const auto& arguments : {nlohmann::json::object(), nlohmann::json{{"run", -4}},
                                  nlohmann::json{{"run", "4"}}, nlohmann::json{{"path", "/etc"}}}) {
        harness.send(command("__cancelDigest", arguments, 2));
    }
    EXPECT_EQ(harness.cancelledRuns, std::vector<std::uint64_t>{4});
    ASSERT_EQ(harness.scripts.size(), 5u);
    EXPECT_EQ(harness.scripts[0], "window.__PARVOLA__.reply(1, true, null);");
    for (std::size_t i = 1; i < harness.scripts.size(); ++i) {
        EXPECT_TRUE(harness.scripts[i].starts_with("window.__PARVOLA__.reply(2, false, "));
    }
    EXPECT_TRUE(harness.requests.empty());
}

TEST(MessageDispatcher, ShowsOneFileDialogAtATimeAndAnswersWithTheRunOfTheChoice) {
    Harness harness;
    // parseAccept turns ".pdf, image/PNG" into the pattern *.pdf and the lower-cased MIME type
    // image/png; the extra path argument adds nothing to the filter.
    harness.send(command("__chooseFile", {{"accept", ".pdf, image/PNG"}, {"path", "/etc"}}, 1));
    ASSERT_EQ(harness.dialogs.size(), 1u);
    EXPECT_EQ(harness.dialogs[0].first.patterns, std::vector<std::string>{"*.pdf"});
    EXPECT_EQ(harness.dialogs[0].first.mimeTypes, std::vector<std::string>{"image/png"});
    EXPECT_TRUE(harness.scripts.empty()) << "the answer waits for the dialog";

    // A second request while the dialog is open shows none and is answered at once.
    harness.send(command("__chooseFile", {{"accept", ".pdf"}}, 2));
    EXPECT_EQ(harness.dialogs.size(), 1u);
    EXPECT_EQ(harness.scripts,
              std::vector<std::string>{"window.__PARVOLA__.reply(2, true, null);"});

    // The first answer digests /tmp/a.pdf and replies to id 1 with digestChosenFile's result. The
    // second answer to the same dialog is ignored, so digested holds one path.
    harness.dialogs[0].second(std::filesystem::path("/tmp/a.pdf"));
    harness.dialogs[0].second(std::filesystem::path("/tmp/again.pdf"));  // a second answer
    EXPECT_EQ(harness.digested, std::vector<std::filesystem::path>{"/tmp/a.pdf"});
    EXPECT_EQ(harness.scripts.back(),
              R"(window.__PARVOLA__.reply(1, true, {"name":"x","run":1});)");

    // Closed again: the next request shows a dialog, and a cancel answers null and starts nothing.
    harness.send(command("__chooseFile", nlohmann::json::object(), 3));
    ASSERT_EQ(harness.dialogs.size(), 2u);
    EXPECT_TRUE(harness.dialogs[1].first.patterns.empty());
    // An empty optional stands for a cancelled dialog.
    harness.dialogs[1].second(std::nullopt);
    EXPECT_EQ(harness.scripts.back(), "window.__PARVOLA__.reply(3, true, null);");
    EXPECT_EQ(harness.digested.size(), 1u);
    EXPECT_TRUE(harness.requests.empty());
}

TEST(MessageDispatcher, GivesADialogOpenedByAnEarlierDocumentNoAnswerAndNoRun) {
    Harness harness;
    harness.send(command("__initialized", {{"url", "app://localhost/"}}, 1));
    harness.send(command("__chooseFile", {{"accept", ".pdf"}}, 2));
    // The second __initialized starts a new document, so the dialog opened for id 2 now belongs to
    // the old one.
    harness.send(command("__initialized", {{"url", "app://localhost/"}}, 1));  // a reload
    harness.scripts.clear();
    // Answering that stale dialog now sends no reply and starts no digest.
    harness.dialogs[0].second(std::filesystem::path("/tmp/a.pdf"));
    EXPECT_TRUE(harness.scripts.empty());
    EXPECT_TRUE(harness.digested.empty());
    harness.send(command("__chooseFile", {{"accept", ".pdf"}}, 2));
    EXPECT_EQ(harness.dialogs.size(), 2u) << "the dialog counts as closed";
}

TEST(MessageDispatcher, AnswersNullWhereTheBackendHasNoFileDialog) {
    std::vector<std::string> scripts;
    // A default ShellServices has no showFileDialog, so __chooseFile resolves at once with null
    // instead of waiting.
    ShellServices services;
    services.evaluate = [&](std::string s) { scripts.push_back(std::move(s)); };
    MessageDispatcher dispatcher(kKey, Builder().commandHandler(),
                                 *OpenScope::compile(kOpenScopePattern), services);
    dispatcher.receive(command("__chooseFile", {{"accept", ".pdf"}}, 4).dump());
    EXPECT_EQ(scripts, std::vector<std::string>{"window.__PARVOLA__.reply(4, true, null);"});
}

TEST(ReplyScript, EscapesEverythingThatCouldEndTheLiteral) {
    // Mixes a double quote, an apostrophe, a closing script tag, a newline, a backslash, U+2028
    // and U+2029, an accented letter and a byte that is not valid UTF-8.
    const std::string tricky = "\"');</script>\n\\ \u2028\u2029 \u00e9 \xff";
    const std::string script = replyScript(5, ReplyKind::Resolve, tricky);
    // Every byte of the script must be printable ASCII, so everything else reaches the page only
    // as an escape.
    for (unsigned char c : script) EXPECT_TRUE(c >= 0x20 && c < 0x7f) << int(c);
    const std::string prefix = "window.__PARVOLA__.reply(5, true, ";
    ASSERT_TRUE(script.starts_with(prefix));
    ASSERT_TRUE(script.ends_with(");"));
    const auto literal = script.substr(prefix.size(), script.size() - prefix.size() - 2);
    // Parsed back, the text comes out whole except for the invalid byte, which becomes U+FFFD.
    EXPECT_EQ(nlohmann::json::parse(literal), "\"');</script>\n\\ \u2028\u2029 \u00e9 \ufffd");
}

TEST(EventScript, DeliversNameAndPayload) {
    // Events go through deliver with the event name as a JSON string, where replies go through
    // reply with an id.
    EXPECT_EQ(eventScript(kFileDropEvent, nlohmann::json::array({"/tmp/a b.pdf"})),
              R"(window.__PARVOLA__.deliver("parvola://file-drop", ["/tmp/a b.pdf"]);)");
}

}  // namespace
}  // namespace parvola::shell
