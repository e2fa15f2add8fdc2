/*
 * Tests PageSession over a RecordingBackend. Commands reach it as keyed JSON text. Dialogs and
 * save dialogs are answered through the callbacks the backend records. Digest runs, checks and
 * writes finish on workers whose results are posted back and run by the test. Harness builds each
 * session, reads its key back from the start scripts and sends commands, while PageSessionFiles
 * adds a temporary folder. The tests keep the order the session needs: the gate before any file, a
 * finished run before a record, check or token, and a new document that forgets earlier runs.
 */
#include "shell/session/page_session.hpp"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "recording_backend.hpp"
#include "temp_folder.hpp"

namespace parvola::shell {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A session over a recording backend; its key is read back from its start scripts.
struct Harness {
    // Keeps every script, dialog, save dialog, load, drag, open, announcement, reload and failure
    // the session asks of it, so the tests can check them afterwards.
    RecordingBackend backend;
    // URLs the automation's pageInitialized hook received.
    std::vector<std::string> initialized;
    // Targets the automation's openExternal hook received. The list fills only when
    // hookOpenExternal installed the hook.
    std::vector<std::string> hooked;
    // Held by pointer, so a test can destroy the session and show that a late dialog answer
    // reaches no one.
    std::unique_ptr<PageSession> session;
    std::string key;

    // Each parameter feeds one option. hookOpenExternal installs the open hook, and startupFile is
    // the file the page may take later. chooseFiles answers both kinds of file dialog in place of
    // the user, and timeStampTrust holds the roots that tokens are checked against.
    explicit Harness(bool hookOpenExternal = false,
                     std::optional<fs::path> startupFile = std::nullopt,
                     decltype(Automation::chooseFiles) chooseFiles = {},
                     timestamp::TrustStore timeStampTrust = {}) {
        Automation automation;
        automation.chooseFiles = std::move(chooseFiles);
        automation.pageInitialized = [this](const std::string& url) { initialized.push_back(url); };
        if (hookOpenExternal) {
            automation.openExternal = [this](const std::string& t) { hooked.push_back(t); };
        }
        session = std::make_unique<PageSession>(
            backend, PageSession::Options{
                         .handler = Builder().commandHandler(),
                         .openScope = *OpenScope::compile(kOpenScopePattern),
                         .windowLabels = {"main"},
                         .currentLabel = "main",
                         .automation = automation,
                         .startupFile = std::move(startupFile),
                         .timeStampTrust = std::move(timeStampTrust),
                     });
        // The last start script holds the key as const key = "…". 13 is the length of that marker,
        // so the substring runs from the key's first character up to the next quote.
        const std::string core = session->startScripts("post").back();
        const auto at = core.find("const key = \"") + 13;
        key = core.substr(at, core.find('"', at) - at);
    }

    // An empty withKey means the session's own key, and a non-empty one lets a test send under a
    // wrong key. Any attached files travel beside the message, as the page's drop sends them.
    void send(std::string cmd, json args, std::uint64_t id = 7,
              PageSession::AttachedFiles attached = {}, std::string withKey = "") {
        session->receive(json{{"key", withKey.empty() ? key : withKey},
                              {"id", id},
                              {"cmd", std::move(cmd)},
                              {"args", std::move(args)}}
                             .dump(),
                         std::move(attached));
    }
    // Gate commands use id 99, and the scripts are cleared afterwards, so a test's checks start
    // from an empty list.
    void gate(bool agreed, std::vector<std::string> extensions = {".pdf", ".docx"}) {
        send("__setGate", {{"agreed", agreed}, {"extensions", extensions}}, 99);
        backend.scripts.clear();
    }
    // Requires at least one recorded script.
    const std::string& lastScript() const { return backend.scripts.back(); }
    // Runs the tasks the runs post until a script holding text has run, for at most ten seconds.
    bool runUntilDelivered(const std::string& text) {
        // Scripts from worker threads reach the list only when runPosted runs their posted tasks.
        // The loop polls every 5 ms and scans every script, not just the last, until the text
        // appears or ten seconds pass.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            backend.runPosted();
            for (const auto& script : backend.scripts) {
                if (script.find(text) != std::string::npos) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
};

// Builds the exact script the page gets for an event. payload is already-serialised JSON text.
std::string delivered(const std::string& event, const std::string& payload) {
    return "window.__PARVOLA__.deliver(\"" + event + "\", " + payload + ");";
}

// value is raw JSON text. The default null is what a command with nothing to return answers.
std::string resolved(std::uint64_t id, const std::string& value = "null") {
    return "window.__PARVOLA__.reply(" + std::to_string(id) + ", true, " + value + ");";
}

// "abc"'s digests, as the card shows them.
const std::string kAbcSha256 = "0xba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const std::string kAbcSm3 = "0x66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0";

// The record the page writes of a file holding "abc" as it is now (in UTC), the name plain.
std::string recordOf(const fs::path& path, bool withSm3 = false) {
    // Reads the file's size and modification time, as the session's run does when it opens the
    // file.
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    std::tm utc{};
    // Only whole seconds are written, so st_mtim's nanoseconds are dropped.
    const std::time_t seconds = info.st_mtim.tv_sec;
    gmtime_r(&seconds, &utc);
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S", &utc);
    // The time is given with offset +00:00 and again as the UTC moment. The same text fills both
    // the modification line and the generation line.
    const std::string moment = std::string(when) + "+00:00（UTC " + when + "Z）";
    const std::string name = path.filename().string();
    std::string text =
        std::string(withSm3 ? "# Parvola SHA-256 與 SM3 記錄\n" : "# Parvola SHA-256 記錄\n") +
        "# 文件：" + name + "\n# 大小：" + std::to_string(info.st_size) + " 位元組\n# 修改時間：" +
        moment + "\n# 生成時間：" + moment + "\n# SHA-256 碼：" + kAbcSha256 + "\n";
    // With SM3, the title, an SM3 line, and a check section in cksum style holding both digests
    // differ from the plain record.
    if (withSm3) text += "# SM3 碼：" + kAbcSm3 + "\n";
    text += "# 程式：Parvola 1.2.0\n";
    if (withSm3) {
        return text + "# 核對：在文件所在的資料夾執行 cksum -c 此記錄，或把此記錄貼到 Parvola\n" +
               "SHA256 (" + name + ") = " + kAbcSha256.substr(2) + "\nSM3 (" + name +
               ") = " + kAbcSm3.substr(2) + "\n";
    }
    // substr(2) drops the 0x prefix, because the check lines hold bare hex. The plain record ends
    // in a sha256sum-style line: digest, two spaces and the name.
    return text + "# 核對：在文件所在的資料夾執行 sha256sum -c 此記錄，或把此記錄貼到 Parvola\n" +
           kAbcSha256.substr(2) + "  " + name + "\n";
}

// For each protocol command, builds arguments of the declared types and checks that the session
// answers, not the handler's not-found reply. No run has finished, so commands that name run 1
// answer at once.
TEST(PageSession, AnswersEveryCommandOfTheProtocolItself) {
    for (const protocol::Command* command : protocol::kCommands) {
        SCOPED_TRACE(command->name);
        Harness harness;
        harness.gate(true);
        // Arguments of the declared types.
        json arguments = json::object();
        // Booleans get true, counts and integers get 1, text lists get [".pdf"], and every other
        // type gets the text a.pdf.
        for (const auto& field : command->arguments) {
            switch (field.type) {
                case protocol::Type::Boolean:
                    arguments[field.name] = true;
                    break;
                case protocol::Type::Count:
                case protocol::Type::Integer:
                    arguments[field.name] = 1;
                    break;
                case protocol::Type::TextList:
                    arguments[field.name] = {".pdf"};
                    break;
                default:
                    arguments[field.name] = "a.pdf";
            }
        }
        // algorithm must be one of the accepted names, so the placeholder text a.pdf is replaced.
        if (arguments.contains("algorithm")) arguments["algorithm"] = "sha256";
        harness.send(std::string(command->name), arguments, 1);
        // Run 1 has not finished: what is about it answers at once, with no dialog.
        if (command == &protocol::kChooseFile) {
            ASSERT_EQ(harness.backend.dialogs.size(), 1u);
            harness.backend.dialogs[0].second(std::nullopt);
        }
        // No command may open a save dialog while no run has finished.
        EXPECT_TRUE(harness.backend.saveDialogs.empty());
        ASSERT_FALSE(harness.backend.scripts.empty());
        EXPECT_EQ(harness.lastScript().find("not found"), std::string::npos)
            << harness.lastScript();
        // __open is left out of the resolved check, because a.pdf is a target openScope refuses,
        // so its reply rejects.
        if (command != &protocol::kOpen) {  // "a.pdf" is no target openScope allows
            EXPECT_TRUE(harness.lastScript().starts_with("window.__PARVOLA__.reply(1, true, "))
                << harness.lastScript();
        }
    }
}

// Arguments the page's calls never carry: each is rejected, naming the command and the field,
// before its handler runs.
TEST(PageSession, RejectsMalformedArgumentsOfEveryCommandNamingTheField) {
    // The one rejection that names the allowed values rather than a type or an absence.
    const std::string kBadAlgorithm =
        "__saveTimeStampRequest: algorithm must be \"sha256\" or \"sm3\"";
    // Builds the rejection text for arguments that are not a JSON object.
    const auto notObject = [](std::string_view command) {
        return std::string(command) + ": the arguments must be an object";
    };
    struct Case {
        std::string_view command;
        json arguments;
        std::string rejection;
    };
    const std::vector<Case> cases = {
        {"__initialized", json::array(), notObject("__initialized")},
        {"__initialized", json::object(), "__initialized: url is missing"},
        {"__initialized", {{"url", 5}}, "__initialized: url must be a string"},
        {"__open", "https://example.org/", notObject("__open")},
        {"__open", {{"href", "https://example.org/"}}, "__open: url is missing"},
        {"__open", {{"url", {{"href", "https://example.org/"}}}}, "__open: url must be a string"},
        {"__drag", json::array({1}), notObject("__drag")},
        {"__dropFiles", "a.pdf", notObject("__dropFiles")},
        {"__chooseFile", nullptr, notObject("__chooseFile")},
        {"__chooseFile", json::object(), "__chooseFile: accept is missing"},
        {"__chooseFile", {{"accept", {".pdf"}}}, "__chooseFile: accept must be a string"},
        {"__setGate", 1, notObject("__setGate")},
        {"__setGate", {{"extensions", {".pdf"}}}, "__setGate: agreed is missing"},
        {"__setGate",
         {{"agreed", "true"}, {"extensions", {".pdf"}}},
         "__setGate: agreed must be true or false"},
        {"__setGate", {{"agreed", true}}, "__setGate: extensions is missing"},
        {"__setGate",
         {{"agreed", true}, {"extensions", ".pdf"}},
         "__setGate: extensions must be a list of strings"},
        {"__setGate",
         {{"agreed", true}, {"extensions", {{".pdf"}, ".doc"}}},
         "__setGate: extensions must be a list of strings"},
        {"__setGate",
         {{"agreed", true}, {"extensions", {".pdf"}}, {"sm3", "yes"}},
         "__setGate: sm3 must be true or false"},
        {"__cancelDigest", json::array({{"run", 1}}), notObject("__cancelDigest")},
        {"__cancelDigest", json::object(), "__cancelDigest: run is missing"},
        {"__cancelDigest", {{"run", -1}}, "__cancelDigest: run must be a whole number from 0"},
        {"__cancelDigest", {{"run", 1.5}}, "__cancelDigest: run must be a whole number from 0"},
        {"__takeStartupFile", "now", notObject("__takeStartupFile")},
        {"__startupFileName", json::array(), notObject("__startupFileName")},
        {"__checkFile", false, notObject("__checkFile")},
        {"__checkFile", json::object(), "__checkFile: run is missing"},
        {"__checkFile", {{"run", {{"run", 1}}}}, "__checkFile: run must be a whole number from 0"},
        {"__saveRecord", json::array(), notObject("__saveRecord")},
        {"__saveRecord", {{"name", "a.txt"}}, "__saveRecord: text is missing"},
        {"__saveRecord", {{"text", "abc"}}, "__saveRecord: name is missing"},
        {"__saveRecord",
         {{"text", {"abc"}}, {"name", "a.txt"}},
         "__saveRecord: text must be a string"},
        {"__saveRecord",
         {{"text", "abc"}, {"name", nullptr}},
         "__saveRecord: name must be a string"},
        {"__saveRecord", {{"text", "abc"}, {"name", "a.txt"}}, "__saveRecord: run is missing"},
        {"__saveRecord",
         {{"text", "abc"}, {"name", "a.txt"}, {"run", "1"}},
         "__saveRecord: run must be a whole number from 0"},
        {"__announce", 7, notObject("__announce")},
        {"__announce", json::object(), "__announce: text is missing"},
        {"__announce", {{"text", {{"text", "x"}}}}, "__announce: text must be a string"},
        {"__checkTimeStamp", json::array(), notObject("__checkTimeStamp")},
        {"__checkTimeStamp",
         {{"sha256", "0x" + std::string(64, 'a')}},
         "__checkTimeStamp: run is missing"},
        {"__checkTimeStamp", {{"run", "1"}}, "__checkTimeStamp: run must be a whole number from 0"},
        {"__saveTimeStampRequest", "x", notObject("__saveTimeStampRequest")},
        {"__saveTimeStampRequest",
         {{"algorithm", "sha256"}, {"name", "a.tsq"}},
         "__saveTimeStampRequest: run is missing"},
        {"__saveTimeStampRequest",
         {{"run", 1}, {"name", "a.tsq"}},
         "__saveTimeStampRequest: algorithm is missing"},
        {"__saveTimeStampRequest",
         {{"run", 1}, {"algorithm", "sha256"}},
         "__saveTimeStampRequest: name is missing"},
        {"__saveTimeStampRequest",
         {{"run", -1}, {"algorithm", "sha256"}, {"name", "a.tsq"}},
         "__saveTimeStampRequest: run must be a whole number from 0"},
        {"__saveTimeStampRequest",
         {{"run", 1}, {"algorithm", 256}, {"name", "a.tsq"}},
         "__saveTimeStampRequest: algorithm must be a string"},
        {"__saveTimeStampRequest",
         {{"run", 1}, {"algorithm", "sha1"}, {"name", "a.tsq"}},
         kBadAlgorithm},
    };
    // Each case runs in a fresh, gated session. It must produce exactly one rejecting reply and
    // nothing else, which shows the command's handler never ran.
    for (const auto& [command, arguments, rejection] : cases) {
        SCOPED_TRACE(std::string(command) + " " + arguments.dump());
        Harness harness;
        harness.gate(true);
        harness.send(std::string(command), arguments, 3);
        EXPECT_EQ(harness.backend.scripts,
                  std::vector<std::string>{"window.__PARVOLA__.reply(3, false, " +
                                           json(rejection).dump() + ");"});
        EXPECT_TRUE(harness.backend.dialogs.empty() && harness.backend.saveDialogs.empty());
        EXPECT_EQ(harness.backend.drags + harness.backend.loads, 0);
        EXPECT_TRUE(harness.backend.opened.empty() && harness.backend.announced.empty());
    }
    // Every command is in the table as a non-object, and every one of its fields as missing, or
    // (a field that may be left out) of the wrong type.
    for (const protocol::Command* command : protocol::kCommands) {
        SCOPED_TRACE(command->name);
        // True when some case of this command has a rejection beginning with start.
        const auto rejects = [&](const std::string& start) {
            return std::ranges::any_of(cases, [&](const Case& each) {
                return each.command == command->name && each.rejection.starts_with(start);
            });
        };
        EXPECT_TRUE(rejects(notObject(command->name)));
        for (const auto& field : command->arguments) {
            const auto named = std::string(command->name) + ": " + std::string(field.name);
            // A field marked orNull may be left out, so the table must cover it with a wrong-type
            // case rather than a missing one.
            EXPECT_TRUE(rejects(named + (field.orNull ? " must be " : " is missing")))
                << field.name;
        }
    }
}

TEST(PageSession, OpensOnlyTargetsThatOpenScopeAllows) {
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
        harness.send("__open", {{"url", target}}, 9);
        // opened lists the targets the backend handed to the system. A refusal leaves it empty and
        // replies with false.
        EXPECT_EQ(harness.backend.opened.size(), opened ? 1u : 0u);
        ASSERT_EQ(harness.backend.scripts.size(), 1u);
        EXPECT_TRUE(harness.lastScript().starts_with(opened
                                                         ? "window.__PARVOLA__.reply(9, true, null"
                                                         : "window.__PARVOLA__.reply(9, false, "));
    }
    // With the hook installed, the target goes to the hook and not to the backend.
    Harness hooked(true);
    hooked.send("__open", {{"url", "https://example.org/"}}, 1);
    EXPECT_EQ(hooked.hooked, std::vector<std::string>{"https://example.org/"});
    EXPECT_TRUE(hooked.backend.opened.empty()) << "the automation hook stands in for the system";
}

TEST(PageSession, ReportsLoadedDocumentsAndMovesTheWindow) {
    Harness harness;
    // __initialized reports the URL to the automation hook and counts as a load.
    harness.send("__initialized", {{"url", "app://localhost/"}}, 1);
    // __drag asks the backend to move the window. Both commands resolve with null.
    harness.send("__drag", json::object(), 2);
    EXPECT_EQ(harness.initialized, std::vector<std::string>{"app://localhost/"});
    EXPECT_EQ(harness.backend.loads, 1);
    EXPECT_EQ(harness.backend.drags, 1);
    EXPECT_EQ(harness.backend.scripts, (std::vector<std::string>{resolved(1), resolved(2)}));
}

TEST(PageSession, CancelsADigestRunByItsNumberOnly) {
    Harness harness;
    // A well-formed run number resolves even though no run 4 exists. Only malformed arguments are
    // rejected.
    harness.send("__cancelDigest", {{"run", 4}}, 1);
    EXPECT_EQ(harness.lastScript(), resolved(1));
    for (const auto& arguments :
         {json::object(), json{{"run", -4}}, json{{"run", "4"}}, json{{"path", "/etc"}}}) {
        SCOPED_TRACE(arguments.dump());
        harness.send("__cancelDigest", arguments, 2);
        EXPECT_TRUE(harness.lastScript().starts_with("window.__PARVOLA__.reply(2, false, "));
    }
}

TEST(PageSession, AnnouncesEveryTextItIsGivenAndNothingElse) {
    Harness harness;
    // Five calls: two valid texts, a missing text, an empty one and a number. The empty text
    // resolves without being announced, and the missing and the number are rejected, so scripts 2
    // and 4 reject.
    for (const auto& arguments : {json{{"text", "已複製"}}, json{{"text", "已複製"}},
                                  json::object(), json{{"text", ""}}, json{{"text", 3}}}) {
        harness.send("__announce", arguments, 1);
    }
    EXPECT_EQ(harness.backend.announced, (std::vector<std::string>{"已複製", "已複製"}));
    ASSERT_EQ(harness.backend.scripts.size(), 5u);
    for (const std::size_t at : {0, 1, 3}) EXPECT_EQ(harness.backend.scripts[at], resolved(1));
    for (const std::size_t at : {2, 4}) {
        EXPECT_TRUE(harness.backend.scripts[at].starts_with("window.__PARVOLA__.reply(1, false, "));
    }
}

// Gives each test a temporary folder. write creates a file there and returns its path.
class PageSessionFiles : public ::testing::Test {
protected:
    fs::path write(const std::string& name, const std::string& bytes) {
        return m_folder.write(name, bytes);
    }
    test_support::TempFolder m_folder{"parvola-session"};
};

TEST_F(PageSessionFiles, ShowsOneFileDialogAtATimeAndAnswersWithTheRunOfTheChoice) {
    Harness harness;
    harness.gate(true);
    // accept is split into patterns and MIME types: .pdf becomes *.pdf and image/PNG is
    // lowercased. The extra path argument has no effect on the dialog.
    harness.send("__chooseFile", {{"accept", ".pdf, image/PNG"}, {"path", "/etc"}}, 1);
    ASSERT_EQ(harness.backend.dialogs.size(), 1u);
    EXPECT_EQ(harness.backend.dialogs[0].first.patterns, std::vector<std::string>{"*.pdf"});
    EXPECT_EQ(harness.backend.dialogs[0].first.mimeTypes, std::vector<std::string>{"image/png"});
    EXPECT_TRUE(harness.backend.scripts.empty()) << "the answer waits for the dialog";

    // A second request while the dialog is open shows none and is answered at once.
    harness.send("__chooseFile", {{"accept", ".pdf"}}, 2);
    EXPECT_EQ(harness.backend.dialogs.size(), 1u);
    EXPECT_EQ(harness.backend.scripts, std::vector<std::string>{resolved(2)});

    harness.backend.dialogs[0].second(write("a.pdf", "abc"));
    // Answering the same dialog twice must not send a second reply or start a second run.
    harness.backend.dialogs[0].second(write("again.pdf", "x"));  // a second answer
    EXPECT_EQ(harness.backend.scripts.size(), 2u);
    // The choice starts run 1, and the reply to the first request names the file and that run.
    EXPECT_EQ(harness.lastScript(), resolved(1, R"({"name":"a.pdf","run":1})"));

    // Closed again: the next request shows a dialog, and a cancel answers null.
    harness.send("__chooseFile", {{"accept", ""}}, 3);
    ASSERT_EQ(harness.backend.dialogs.size(), 2u);
    EXPECT_TRUE(harness.backend.dialogs[1].first.patterns.empty());
    // A cancel resolves with null.
    harness.backend.dialogs[1].second(std::nullopt);
    EXPECT_EQ(harness.lastScript(), resolved(3));
}

TEST_F(PageSessionFiles, GivesADialogOpenedByAnEarlierDocumentNoAnswerAndNoRun) {
    Harness harness;
    harness.send("__initialized", {{"url", "app://localhost/"}}, 1);
    harness.gate(true);
    harness.send("__chooseFile", {{"accept", ".pdf"}}, 2);
    // A second __initialized starts a new document. The dialog opened before it belongs to the old
    // one.
    harness.send("__initialized", {{"url", "app://localhost/"}}, 1);  // a reload
    harness.gate(true);
    // The old document's dialog answers: no reply and no run, even though the new document has set
    // its gate.
    harness.backend.dialogs[0].second(write("a.pdf", "abc"));
    EXPECT_TRUE(harness.backend.scripts.empty());
    // That late answer closed the old dialog, so this request shows a new one.
    harness.send("__chooseFile", {{"accept", ".pdf"}}, 2);
    EXPECT_EQ(harness.backend.dialogs.size(), 2u) << "the dialog counts as closed";

    // A dialog whose session ended answers nobody.
    auto late = harness.backend.dialogs[1].second;
    harness.session.reset();
    harness.backend.scripts.clear();
    late(write("b.pdf", "x"));
    EXPECT_TRUE(harness.backend.scripts.empty());
}

// Every hand-over is judged by the page's last gate before anything is opened: a refused one starts
// no run (the refused files do not even exist), and the listed file's run goes on to its digest.
// The dialog, a drop and the command line follow the one rule.
TEST_F(PageSessionFiles, JudgesEveryHandOverByThePagesGateBeforeOpeningAnything) {
    // Refusal payloads that carry no name: the gate not agreed, more than one file, and a name
    // that is not UTF-8.
    const std::string agreement = R"({"name":null,"notice":"agreement"})";
    const std::string oneFile = R"({"name":null,"notice":"one-file"})";
    const std::string name = R"({"name":null,"notice":"name"})";
    enum class Way { Dialog, Drop, StartUp };
    struct Case {
        const char* what;
        bool agreed;
        Way way;
        std::vector<std::string> names;
        std::string refusal;  // the refusal's payload, or "" for an accepted file
    };
    const std::vector<Case> cases = {
        {"chosen, unticked", false, Way::Dialog, {}, agreement},
        {"chosen, wrong type",
         true,
         Way::Dialog,
         {"notes.txt"},
         R"({"name":"notes.txt","notice":"type"})"},
        {"chosen, upper case", true, Way::Dialog, {"A.PDF"}, R"({"name":"A.PDF","notice":"type"})"},
        {"chosen", true, Way::Dialog, {"a.pdf"}, ""},
        {"dropped, unticked", false, Way::Drop, {"a.pdf"}, agreement},
        {"two dropped, unticked", false, Way::Drop, {"a.pdf", "b.pdf"}, agreement},
        {"two dropped", true, Way::Drop, {"a.pdf", "b.pdf"}, oneFile},
        {"dropped, wrong type", true, Way::Drop, {"a.txt"}, R"({"name":"a.txt","notice":"type"})"},
        {"dropped", true, Way::Drop, {"b.docx"}, ""},
        {"nothing dropped", true, Way::Drop, {}, "nothing"},
        {"started with, wrong type",
         true,
         Way::StartUp,
         {"notes.txt"},
         R"({"name":"notes.txt","notice":"type"})"},
        {"started with", true, Way::StartUp, {"a.pdf"}, ""},
        // A name that is not UTF-8 gets the one notice, whichever way it came.
        {"not UTF-8, chosen", true, Way::Dialog, {"\xff\xfe.pdf"}, name},
        {"not UTF-8, dropped", true, Way::Drop, {"\xff\xfe.pdf"}, name},
        {"not UTF-8, started with", true, Way::StartUp, {"\xff\xfe.pdf"}, name},
        {"not UTF-8, wrong type", true, Way::Drop, {"\xff\xfe.txt"}, name},
        {"not UTF-8, unticked", false, Way::Drop, {"\xff.pdf"}, agreement},
        {"two, one not UTF-8", true, Way::Drop, {"\xff.pdf", "d.pdf"}, oneFile},
    };
    // Each case builds its own session, so refusals and run numbers never leak between cases.
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        std::vector<fs::path> files;
        for (const auto& name : each.names) {
            files.push_back(m_folder.path() / name);
            // Refused files are never written, so any attempt to open one could not read them.
            // Accepted files hold abc.
            if (each.refusal.empty()) write(name, "abc");
        }
        // Only the start-up way passes its file to the session as the start-up file.
        Harness harness(false,
                        each.way == Way::StartUp ? std::optional(files.front()) : std::nullopt);
        // The gate is agreed first, so that the listed file below can start run 1.
        harness.gate(true);
        // The listed file: its run has started and is still reading.
        harness.send("__chooseFile", {{"accept", ".pdf"}}, 1);
        // A 65,536-byte file for run 1, the run the hand-over under test must leave running or
        // supersede.
        const auto listed = write("listed.pdf", std::string(1 << 16, 'l'));
        harness.backend.dialogs.back().second(listed);
        // Only now is the gate set to the case's agreement, so the hand-over is judged by this
        // latest gate.
        harness.gate(each.agreed);

        if (each.way == Way::Dialog) {
            harness.send("__chooseFile", {{"accept", ".pdf"}}, 2);
            // When the gate refuses the request itself, no second dialog is shown and there is
            // nothing to answer here.
            if (harness.backend.dialogs.size() == 2)
                harness.backend.dialogs.back().second(files.front());
        } else if (each.way == Way::Drop) {
            harness.session->dropped(files);
        } else {
            harness.send("__takeStartupFile", json::object(), 2);
        }

        // A drop is an event and not a command, so only the dialog and the start-up file end with
        // a reply to id 2.
        const bool answers = each.way != Way::Drop;
        // nothing marks the empty drop, which gets no script at all rather than a refusal.
        const bool refused = !each.refusal.empty() && each.refusal != "nothing";
        if (each.refusal == "nothing") {
            EXPECT_TRUE(harness.backend.scripts.empty());
        } else if (refused) {
            ASSERT_FALSE(harness.backend.scripts.empty());
            // The refusal event comes first, before any reply.
            EXPECT_EQ(harness.backend.scripts.front(),
                      delivered("parvola://file-refused", each.refusal));
            if (answers) {
                EXPECT_EQ(harness.lastScript(), resolved(2));
            }
        } else {
            // Accepted: the listed run is superseded and the new one named.
            ASSERT_EQ(harness.backend.scripts.size(), 2u);
            EXPECT_EQ(harness.backend.scripts[0],
                      delivered("parvola://digest-failed", R"({"reason":"superseded","run":1})"));
            // The accepted names are ASCII, so the expected JSON needs no escapes.
            const std::string choice = R"({"name":")" + each.names.front() + R"(","run":2})";
            EXPECT_EQ(
                harness.backend.scripts[1],
                answers ? resolved(2, choice) : delivered("parvola://file-drop-choice", choice));
        }
        if (refused || each.refusal == "nothing") {
            // The listed file's run goes on to its digest; nothing of the refused files opened.
            EXPECT_TRUE(harness.runUntilDelivered(R"(digest-finished", {"digest":"0x)"));
            for (const auto& script : harness.backend.scripts) {
                EXPECT_EQ(script.find("superseded"), std::string::npos) << script;
            }
        }
    }
}

// The page hears of a run's file as the host opened it: its name, how it came, its size and its
// modification time in whole milliseconds, as the page's own File would say.
TEST_F(PageSessionFiles, NamesEachRunsFileAsItCameWhenItsWorkerOpensIt) {
    Harness harness;
    harness.gate(true);
    const auto chosen = write("季度 報告.pdf", "abc");
    harness.send("__chooseFile", {{"accept", ".pdf"}}, 1);
    harness.backend.dialogs.back().second(chosen);
    // Run 1 finishes before the drop, so run 2's start event comes from the drop alone.
    ASSERT_TRUE(harness.runUntilDelivered("parvola://digest-finished"));
    const auto dropped = write("b.docx", "second!");
    harness.session->dropped({dropped});

    const auto startedOf = [&](std::uint64_t run) -> json {
        const std::string head = delivered("parvola://digest-started", "");
        for (const auto& script : harness.backend.scripts) {
            // An empty-payload event without its last two characters, ");", is the prefix that
            // comes before any payload.
            if (!script.starts_with(head.substr(0, head.size() - 2))) continue;
            // The payload is everything between that prefix and the script's closing ");".
            auto payload = json::parse(script.substr(head.size() - 2, script.size() - head.size()));
            if (payload["run"] == run) return payload;
        }
        return nullptr;
    };
    // Milliseconds from the stat time, truncated: 5 s and 123,456,789 ns give 5123.
    const auto modifiedMs = [](const fs::path& path) {
        struct stat info {};
        ::stat(path.c_str(), &info);
        return info.st_mtim.tv_sec * 1000LL + info.st_mtim.tv_nsec / 1'000'000;
    };
    for (const auto& [run, path, source, size] :
         {std::tuple{1, chosen, "chooser", 3}, std::tuple{2, dropped, "drop", 7}}) {
        SCOPED_TRACE(source);
        // Waits for this run's start event. The pattern matches the run number followed by its
        // size field.
        ASSERT_TRUE(harness.runUntilDelivered("\"run\":" + std::to_string(run) + ",\"size"));
        EXPECT_EQ(startedOf(run), (json{{"run", run},
                                        {"source", source},
                                        {"name", path.filename().string()},
                                        {"size", size},
                                        {"modified", modifiedMs(path)}}));
    }
}

TEST_F(PageSessionFiles, TurnsDragsIntoEvents) {
    Harness harness;
    // Hovered delivers the paths, and Cancelled below delivers null.
    harness.session->dragged(DragPhase::Hovered, {"/d/a.pdf"});
    EXPECT_EQ(harness.lastScript(), delivered("parvola://file-drop-hover", R"(["/d/a.pdf"])"));
    harness.session->dragged(DragPhase::Cancelled, {});
    EXPECT_EQ(harness.lastScript(), delivered("parvola://file-drop-cancelled", "null"));
}

// A drop as a host takes it: the drag's end goes to the page first, then its files are judged,
// a name that is no text refused like on every other route.
TEST_F(PageSessionFiles, EndsTheDragOfADropBeforeJudgingItsFiles) {
    const auto named = write("b.docx", "abc");
    // This name holds bytes that are not UTF-8, so it can only be refused with the name notice.
    const auto unnamed = write("\xff\xfe.docx", "abc");
    for (const auto& [file, answer] :
         {std::pair{named, delivered("parvola://file-drop-choice", R"({"name":"b.docx","run":1})")},
          std::pair{unnamed,
                    delivered("parvola://file-refused", R"({"name":null,"notice":"name"})")}}) {
        SCOPED_TRACE(file.string());
        // What the page is shown of a drop is already text (readDrop), whatever the names are.
        const std::vector<std::string> shown = {"/d/b.docx", "https://example.com/x"};
        Harness harness;
        harness.gate(true);
        // dropReceived gets what the page is shown and the files to judge as separate lists.
        harness.session->dropReceived(shown, {file});
        ASSERT_EQ(harness.backend.scripts.size(), 2u);
        // Serialised with ensure_ascii, the form the scripts use.
        EXPECT_EQ(harness.backend.scripts[0],
                  delivered("parvola://file-drop", json(shown).dump(-1, ' ', true)));
        EXPECT_EQ(harness.backend.scripts[1], answer);
    }
}

// The page's drop sends its files beside the drop command: they are a drop like the host's own.
// Only that command takes them, and only with the run's key; files beside any other message, or
// the command without files, change nothing.
TEST_F(PageSessionFiles, TakesTheFilesOfThePagesDropCommandAlone) {
    const auto file = write("b.docx", "abc");
    // shown is the text the page sees, and paths are the files judged for a run.
    const PageSession::AttachedFiles attached{.shown = {file.string()}, .paths = {file}};
    const std::string shown = json(std::vector<std::string>{file.string()}).dump();
    const std::string choice =
        delivered("parvola://file-drop-choice", R"({"name":"b.docx","run":1})");

    Harness harness;
    harness.gate(true);
    // Files attached to __dropFiles are handled as a drop: the page gets the file-drop event, then
    // the run's choice, and then the command's reply.
    harness.send("__dropFiles", json::object(), 4, attached);
    EXPECT_EQ(
        harness.backend.scripts,
        (std::vector<std::string>{delivered("parvola://file-drop", shown), choice, resolved(4)}));

    struct Case {
        const char* what;
        std::string command;
        json arguments;
        PageSession::AttachedFiles attached;
        std::string key;
        std::vector<std::string> scripts;
    };
    // Files beside another command, the drop command without files, and a drop under a wrong key
    // all start no run. The wrong key gets no reply at all.
    const std::vector<Case> cases = {
        {"without files", "__dropFiles", json::object(), {}, "", {resolved(5)}},
        {"beside another command",
         "__setGate",
         {{"agreed", true}, {"extensions", {".docx"}}},
         attached,
         "",
         {resolved(5)}},
        {"without the run's key",
         "__dropFiles",
         json::object(),
         attached,
         "00000000000000000000000000000000",
         {}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        Harness other;
        other.gate(true);
        other.send(each.command, each.arguments, 5, each.attached, each.key);
        // Files that went nowhere are not kept for a later drop command without any.
        other.send("__dropFiles", json::object(), 6);
        auto expected = each.scripts;
        expected.push_back(resolved(6));
        EXPECT_EQ(other.backend.scripts, expected);
    }
}

// The automation's chooseFiles answers both dialogs for the user on every host: its first path is
// the answer, an empty list cancels, and nothing from it leaves the choice to the backend's dialog.
TEST_F(PageSessionFiles, LetsTheAutomationAnswerBothFileDialogs) {
    const auto chosen = write("a.pdf", "abc");
    const auto record = m_folder.path() / "record.txt";
    struct Case {
        const char* what;
        std::optional<std::vector<std::string>> answer;
        const char* reply;  // nullptr: the backend's dialog is shown instead
    };
    const Case choices[] = {
        {"a path", std::vector<std::string>{chosen.string(), "/ignored.pdf"},
         R"({"name":"a.pdf","run":1})"},
        {"an empty list", std::vector<std::string>{}, "null"},
        {"nothing", std::nullopt, nullptr},
    };
    for (const auto& each : choices) {
        SCOPED_TRACE(std::string("choose, ") + each.what);
        // chooseFiles returns the case's answer. nullopt defers to the backend's dialog.
        Harness harness(false, std::nullopt, [&each] { return each.answer; });
        harness.gate(true);
        harness.send("__chooseFile", {{"accept", ".pdf"}}, 1);
        // An answer from the automation shows no dialog. nullopt leaves one dialog to the backend.
        EXPECT_EQ(harness.backend.dialogs.size(), each.reply != nullptr ? 0u : 1u);
        if (each.reply != nullptr) {
            EXPECT_EQ(harness.lastScript(), resolved(1, each.reply));
        }
    }
    const Case saves[] = {
        {"a path", std::vector<std::string>{record.string()}, R"("saved")"},
        {"an empty list", std::vector<std::string>{}, R"("cancelled")"},
        {"nothing", std::nullopt, nullptr},
    };
    for (const auto& each : saves) {
        SCOPED_TRACE(std::string("save, ") + each.what);
        // A record is written only about a finished run, so the start-up file is digested first.
        Harness harness(false, chosen, [&each] { return each.answer; });
        harness.gate(true);
        harness.send("__takeStartupFile", json::object(), 1);
        ASSERT_TRUE(harness.runUntilDelivered("parvola://digest-finished"));
        harness.backend.scripts.clear();
        // The record text is built from the same file, so it matches run 1's facts and reaches the
        // save step.
        harness.send("__saveRecord", {{"text", recordOf(chosen)}, {"name", "r.txt"}, {"run", 1}},
                     2);
        EXPECT_EQ(harness.backend.saveDialogs.size(), each.reply != nullptr ? 0u : 1u);
        if (each.reply == nullptr) continue;
        // The write happens off the window thread, so posted tasks run until a reply script
        // appears.
        ASSERT_TRUE(
            harness.backend.runPostedUntil([&] { return !harness.backend.scripts.empty(); }));
        EXPECT_EQ(harness.lastScript(), resolved(2, each.reply));
    }
    // Only the case with a path wrote the record, so that file must hold exactly the record text.
    std::ifstream in(record, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), recordOf(chosen));
}

TEST_F(PageSessionFiles, HandsTheStartUpFileOverOnceJudgedByTheGate) {
    Harness harness(false, write("合約.pdf", "abc"));
    // Nothing is sent before the gate and the page's request: the start-up file waits.
    EXPECT_TRUE(harness.backend.scripts.empty()) << "nothing is opened before the page asks";
    harness.gate(true);
    harness.send("__takeStartupFile", json::object(), 1);
    EXPECT_EQ(harness.lastScript(), resolved(1, R"({"name":"\u5408\u7d04.pdf","run":1})"));
    EXPECT_TRUE(harness.runUntilDelivered("parvola://digest-finished"));
    harness.send("__takeStartupFile", json::object(), 2);
    // A second take resolves with null, because the file is handed over only once.
    EXPECT_EQ(harness.lastScript(), resolved(2)) << "handed over once";

    Harness refused(false, write("setup.exe", "x"));
    refused.gate(true);
    refused.send("__takeStartupFile", json::object(), 3);
    // A start-up file whose type the gate does not list is refused with a type notice, and the
    // take then resolves with null.
    EXPECT_EQ(refused.backend.scripts,
              (std::vector<std::string>{
                  delivered("parvola://file-refused", R"({"name":"setup.exe","notice":"type"})"),
                  resolved(3)}));
    refused.send("__takeStartupFile", json::object(), 4);
    // After a refusal the file is gone too: a later take resolves with null.
    EXPECT_EQ(refused.lastScript(), resolved(4));
}

TEST_F(PageSessionFiles, NamesTheWaitingStartUpFileWithoutOpeningIt) {
    Harness harness(false, write("合約.pdf", "abc"));
    // __startupFileName answers with the name alone, before the gate and after it, and starts no
    // run.
    harness.send("__startupFileName", json::object(), 1);
    EXPECT_EQ(harness.backend.scripts,
              (std::vector<std::string>{resolved(1, R"({"name":"\u5408\u7d04.pdf"})")}))
        << "the name only: no run starts, before the gate or after";
    harness.gate(true);
    harness.send("__startupFileName", json::object(), 2);
    EXPECT_EQ(harness.lastScript(), resolved(2, R"({"name":"\u5408\u7d04.pdf"})"));
    harness.send("__takeStartupFile", json::object(), 3);
    EXPECT_TRUE(harness.runUntilDelivered("parvola://digest-finished"));
    harness.send("__startupFileName", json::object(), 4);
    // Once taken, the name is no longer offered.
    EXPECT_EQ(harness.lastScript(), resolved(4)) << "taken, it waits no more";

    Harness none;
    none.send("__startupFileName", json::object(), 5);
    // Without a start-up file the answer is null.
    EXPECT_EQ(none.lastScript(), resolved(5));
}

TEST_F(PageSessionFiles, ChecksTheFileOfTheLatestFinishedRunAgainOffTheWindowThread) {
    const auto path = write("a.pdf", "abc");
    Harness harness(false, path);
    harness.gate(true);
    harness.send("__takeStartupFile", json::object(), 1);
    ASSERT_TRUE(harness.runUntilDelivered("parvola://digest-finished"));
    // Returns a predicate that is true once the last script replies to id. runPostedUntil needs it
    // because the check runs on a worker.
    const auto answered = [&](std::uint64_t id) {
        return [&harness, id] {
            return harness.lastScript().starts_with("window.__PARVOLA__.reply(" +
                                                    std::to_string(id) + ",");
        };
    };
    harness.send("__checkFile", {{"run", 1}}, 2);
    ASSERT_TRUE(harness.backend.runPostedUntil(answered(2)));
    // The file is unchanged since run 1's digest, so the answer is same.
    EXPECT_EQ(harness.lastScript(), resolved(2, R"("same")"));
    harness.send("__checkFile", {{"run", 9}}, 3);
    // An unknown run answers changed at once, with no worker and no posted task.
    EXPECT_EQ(harness.lastScript(), resolved(3, R"("changed")")) << "not the latest run";
    fs::remove(path);
    // With the file deleted, the worker answers gone.
    harness.send("__checkFile", {{"run", 1}}, 4);
    ASSERT_TRUE(harness.backend.runPostedUntil(answered(4)));
    EXPECT_EQ(harness.lastScript(), resolved(4, R"("gone")"));
    harness.send("__checkFile", {{"run", "1"}}, 5);
    // A run given as text is rejected.
    EXPECT_TRUE(harness.lastScript().starts_with("window.__PARVOLA__.reply(5, false, "));

    // A new document knows no earlier run: its file is not looked at, even where it is unchanged.
    Harness reloaded(false, write("b.pdf", "abc"));
    reloaded.gate(true);
    reloaded.send("__takeStartupFile", json::object(), 1);
    ASSERT_TRUE(reloaded.runUntilDelivered("parvola://digest-finished"));
    // The reload forgets run 1, so its check answers changed, as for an unknown run.
    reloaded.send("__initialized", {{"url", "app://localhost/"}}, 2);
    reloaded.send("__checkFile", {{"run", 1}}, 3);
    EXPECT_EQ(reloaded.lastScript(), resolved(3, R"("changed")")) << "as for an unknown run";
}

TEST_F(PageSessionFiles, SavesTheRecordWhereTheUserPicksAndOnlyThere) {
    const auto digested = write("a.pdf", "abc");
    Harness harness(false, digested);
    harness.gate(true);
    harness.send("__takeStartupFile", json::object(), 100);
    ASSERT_TRUE(harness.runUntilDelivered("parvola://digest-finished"));
    // Like the predicate above, but it also copes with an empty script list.
    const auto answered = [&](std::uint64_t id) {
        return [&harness, id] {
            return !harness.backend.scripts.empty() &&
                   harness.lastScript().starts_with("window.__PARVOLA__.reply(" +
                                                    std::to_string(id) + ",");
        };
    };
    const std::string text = recordOf(digested);
    harness.send("__saveRecord",
                 {{"text", text}, {"name", "../../報告.pdf.sha256.txt"}, {"run", 1}}, 1);
    ASSERT_EQ(harness.backend.saveDialogs.size(), 1u);
    EXPECT_EQ(harness.backend.saveDialogs[0].first, "a.pdf.sha256.txt")
        << "the page proposes a name, never a folder: else the digested file's record name";
    harness.send("__saveRecord", {{"text", text}, {"name", "b.txt"}, {"run", 1}}, 2);
    // A second save while the dialog is open answers cancelled at once.
    EXPECT_EQ(harness.lastScript(), resolved(2, R"("cancelled")")) << "one dialog at a time";

    const auto picked = m_folder.path() / "kept.txt";
    // Picking a path writes the record there, and the reply follows once the posted write has run.
    harness.backend.saveDialogs[0].second(picked);
    ASSERT_TRUE(harness.backend.runPostedUntil(answered(1)));
    EXPECT_EQ(harness.lastScript(), resolved(1, R"("saved")"));
    std::ifstream in(picked, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);

    struct Case {
        std::optional<fs::path> picked;
        const char* outcome;
    };
    std::uint64_t id = 3;
    // A cancel answers cancelled. A path in a missing folder, or the folder itself, answers
    // failed.
    for (const auto& [where, outcome] : {Case{std::nullopt, R"("cancelled")"},
                                         Case{m_folder.path() / "no" / "such.txt", R"("failed")"},
                                         Case{m_folder.path(), R"("failed")"}}) {
        SCOPED_TRACE(outcome);
        harness.send("__saveRecord", {{"text", text}, {"name", "a.txt"}, {"run", 1}}, id);
        harness.backend.saveDialogs.back().second(where);
        ASSERT_TRUE(harness.backend.runPostedUntil(answered(id)));
        EXPECT_EQ(harness.lastScript(), resolved(id, outcome));
        ++id;
    }
    // No temporary file is left beside a record, written or not.
    for (const auto& entry : fs::directory_iterator(m_folder.path())) {
        // A file starting with .parvola-record- would be a leftover temporary, and none may
        // remain.
        EXPECT_FALSE(entry.path().filename().string().starts_with(".parvola-record-"))
            << entry.path();
    }

    // A record of another run than the latest finished one: "changed" at once, no dialog.
    const auto dialogs = harness.backend.saveDialogs.size();
    // Run 7 is not the latest finished run, so it answers changed with no dialog.
    harness.send("__saveRecord", {{"text", text}, {"name", "a.txt"}, {"run", 7}}, id);
    EXPECT_EQ(harness.lastScript(), resolved(id++, R"("changed")"));
    EXPECT_EQ(harness.backend.saveDialogs.size(), dialogs);
    // The file changed after its digest (while the dialog was open): no record, "changed".
    const auto untouched = m_folder.path() / "untouched.txt";
    harness.send("__saveRecord", {{"text", text}, {"name", "a.txt"}, {"run", 1}}, id);
    // The file grows after the dialog opened but before it is answered, so the save answers
    // changed and writes nothing.
    std::ofstream(digested, std::ios::app) << "more";
    harness.backend.saveDialogs.back().second(untouched);
    ASSERT_TRUE(harness.backend.runPostedUntil(answered(id)));
    EXPECT_EQ(harness.lastScript(), resolved(id, R"("changed")"));
    EXPECT_FALSE(fs::exists(untouched));
}

// The page renders the record, the host holds it to what the run found: a text that says another
// digest, size, time or name than the run's is refused before any dialog, and nothing is written.
TEST_F(PageSessionFiles, RefusesARecordThatSaysOtherFactsThanTheRun) {
    const auto digested = write("a.pdf", "abc");
    Harness harness(false, digested);
    harness.gate(true);
    harness.send("__takeStartupFile", json::object(), 1);
    ASSERT_TRUE(harness.runUntilDelivered("parvola://digest-finished"));
    const std::string text = recordOf(digested);
    // Replaces every occurrence and moves past each inserted text, so a replacement that contains
    // from cannot loop.
    const auto changed = [&](const std::string& from, const std::string& to) {
        auto other = text;
        for (auto at = other.find(from); at != std::string::npos; at = other.find(from, at)) {
            other.replace(at, from.size(), to);
            at += to.size();
        }
        return other;
    };
    const std::string sm3Record = recordOf(digested, true);
    std::uint64_t id = 2;
    // The wrong texts are: another digest, another size, another name (which also changes the
    // check line), another offset, an SM3 record for a run that made no SM3, and a bare check
    // line.
    for (const auto& wrong :
         {changed(kAbcSha256.substr(2), std::string(64, '0')), changed("# 大小：3", "# 大小：4"),
          changed("a.pdf", "b.pdf"), changed("+00:00（UTC", "+01:00（UTC"), sm3Record,
          std::string("abc  a.pdf\n")}) {
        SCOPED_TRACE(wrong);
        ASSERT_NE(wrong, text);
        harness.send("__saveRecord", {{"text", wrong}, {"name", "a.pdf.sha256.txt"}, {"run", 1}},
                     id);
        // The rejection names the run, and no save dialog opens.
        EXPECT_TRUE(harness.lastScript().starts_with(
            "window.__PARVOLA__.reply(" + std::to_string(id) +
            ", false, \"__saveRecord: the text is not the record of run 1: "))
            << harness.lastScript();
        EXPECT_TRUE(harness.backend.saveDialogs.empty());
        ++id;
    }
    harness.send("__saveRecord", {{"text", text}, {"name", "a.pdf.sha256.txt"}, {"run", 1}}, id);
    // The unaltered record opens the dialog.
    EXPECT_EQ(harness.backend.saveDialogs.size(), 1u) << "the run's own record";
}

// The gate's sm3 asks every later run for SM3 beside SHA-256; a new document starts without it.
// The record's dialog opens beside the file of the finished run the page names, and nowhere
// else: the page only ever gives a run's number.
TEST_F(PageSessionFiles, MakesSm3WhenTheGateAsksAndSavesBesideTheRunsFile) {
    const auto path = write("報告.pdf", "abc");
    Harness harness(false, path);
    // sm3 given as text is rejected. The next call sets the gate with sm3 true.
    harness.send("__setGate", {{"agreed", true}, {"extensions", {".pdf"}}, {"sm3", "yes"}}, 1);
    EXPECT_TRUE(harness.lastScript().starts_with("window.__PARVOLA__.reply(1, false, "));
    harness.send("__setGate", {{"agreed", true}, {"extensions", {".pdf"}}, {"sm3", true}}, 2);
    harness.send("__takeStartupFile", json::object(), 3);
    // Waits for the finished event that carries kAbcSm3's value.
    ASSERT_TRUE(harness.runUntilDelivered(
        R"("sm3":"0x66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0")"));

    harness.send("__saveRecord",
                 {{"text", recordOf(path, true)}, {"name", "報告.pdf.sha256.txt"}, {"run", 1}}, 4);
    // The save dialog opens in the folder of the run's file, not anywhere the page names.
    ASSERT_EQ(harness.backend.saveFolders.size(), 1u);
    EXPECT_EQ(harness.backend.saveFolders.back(), std::optional(path.parent_path()));
    // Cancelling closes the dialog, so the next request is judged on its arguments alone.
    harness.backend.saveDialogs.back().second(std::nullopt);
    // A run that is not a number is refused before any dialog opens.
    const auto dialogs = harness.backend.saveDialogs.size();
    harness.send("__saveRecord", {{"text", recordOf(path, true)}, {"name", "a.txt"}, {"run", "1"}},
                 6);
    // A run given as text is rejected before a dialog opens.
    EXPECT_TRUE(harness.lastScript().starts_with("window.__PARVOLA__.reply(6, false, "));
    EXPECT_EQ(harness.backend.saveDialogs.size(), dialogs);

    // A new document: a gate without sm3 makes the dropped file's run report sm3 as null.
    harness.send("__initialized", {{"url", "app://localhost/"}}, 5);
    harness.gate(true);
    harness.session->dropped({path});
    ASSERT_TRUE(harness.runUntilDelivered("parvola://digest-finished"));
    EXPECT_NE(harness.lastScript().find(R"("sm3":null)"), std::string::npos)
        << harness.lastScript();
}

// The tokens of the time-stamp tests' own TSA (tests/timestamp/make_fixtures.sh).
fs::path tsaFile(const std::string& name) { return fs::path(PARVOLA_TSA_FIXTURES) / name; }

// The answer of a reply, once the worker that read the token has handed it back.
json answerOf(Harness& harness, std::uint64_t id) {
    const std::string prefix = "window.__PARVOLA__.reply(" + std::to_string(id) + ", true, ";
    // Runs posted tasks until the last script resolves id. If that never happens, the expectation
    // fails and null is returned.
    EXPECT_TRUE(harness.backend.runPostedUntil([&] {
        return !harness.backend.scripts.empty() && harness.lastScript().starts_with(prefix);
    }));
    const std::string& script = harness.lastScript();
    if (!script.starts_with(prefix)) return nullptr;
    // Strips the prefix and the closing ");" and parses the value alone.
    return json::parse(script.substr(prefix.size(), script.size() - prefix.size() - 2));
}

// A session whose run 1 digested the time-stamp tests' fixture file, with SM3 beside when asked.
void digestTheTokensFile(Harness& harness, bool sm3) {
    // ids 90 and 91 stay clear of the test's own ids. The gate admits .bin so that the fixture
    // file can be taken.
    harness.send("__setGate", {{"agreed", true}, {"extensions", {".bin"}}, {"sm3", sm3}}, 90);
    harness.send("__takeStartupFile", json::object(), 91);
    ASSERT_TRUE(harness.runUntilDelivered("parvola://digest-finished"));
    harness.backend.scripts.clear();
}

// The page names the run; the token is held to the digests that run made.
TEST_F(PageSessionFiles, ChecksThePickedTokenAgainstTheRunsDigests) {
    Harness harness(false, tsaFile("fixture.bin"), {}, timestamp::TrustStore{tsaFile("root.pem")});
    const json run = {{"run", 1}};
    // Before any run has finished, the check answers changed with no dialog.
    harness.send("__checkTimeStamp", run, 1);
    EXPECT_EQ(answerOf(harness, 1)["outcome"], "changed") << "no run has finished";
    EXPECT_TRUE(harness.backend.dialogs.empty());
    digestTheTokensFile(harness, false);

    harness.send("__checkTimeStamp", run, 2);
    ASSERT_EQ(harness.backend.dialogs.size(), 1u);
    // The token dialog offers *.tsr, *.tst and *.der.
    EXPECT_EQ(harness.backend.dialogs[0].first.patterns,
              (std::vector<std::string>{"*.tsr", "*.tst", "*.der"}));
    // While the token dialog is open, a file dialog request opens none.
    harness.send("__chooseFile", {{"accept", ".pdf"}}, 3);
    EXPECT_EQ(harness.backend.dialogs.size(), 1u) << "one file dialog at a time";
    harness.backend.dialogs[0].second(tsaFile("good.tsr"));
    // The good token matches the run's SHA-256, has a valid signature, carries the time-stamping
    // usage and chains to root.pem.
    const json good = answerOf(harness, 2);
    EXPECT_EQ(good["outcome"], "checked");
    EXPECT_EQ(good["token"]["imprint"], "matches");
    EXPECT_EQ(good["token"]["signature"], "valid");
    EXPECT_EQ(good["token"]["timeStampingUsage"], true);
    EXPECT_EQ(good["token"]["trust"], "trusted");
    EXPECT_EQ(good["token"]["serial"], "0x2A");
    EXPECT_EQ(good["token"]["tsa"], "CN=Parvola test TSA,O=Parvola 測試");

    struct Case {
        std::optional<fs::path> picked;
        json answer;
    };
    std::uint64_t id = 4;
    // A cancel, a file that is not DER, and a token from a rejected response: none of these
    // answers carries a token, and the last two name a refusal.
    for (const auto& [picked, answer] :
         {Case{std::nullopt, {{"outcome", "cancelled"}, {"token", nullptr}, {"refusal", nullptr}}},
          Case{write("junk.tsr", "not DER"),
               {{"outcome", "refused"}, {"token", nullptr}, {"refusal", "not-time-stamp"}}},
          Case{tsaFile("rejected.tsr"),
               {{"outcome", "refused"}, {"token", nullptr}, {"refusal", "rejected"}}}}) {
        SCOPED_TRACE(answer.dump());
        harness.send("__checkTimeStamp", run, id);
        harness.backend.dialogs.back().second(picked);
        EXPECT_EQ(answerOf(harness, id), answer);
        ++id;
    }
    // Checks one token against run 1 and returns its imprint verdict, moving id on.
    const auto imprintOf = [&](const char* token) {
        harness.send("__checkTimeStamp", run, id);
        harness.backend.dialogs.back().second(tsaFile(token));
        return answerOf(harness, id++)["token"]["imprint"];
    };
    EXPECT_EQ(imprintOf("other.tsr"), "differs");
    // An SM3 token on a run without SM3 gives not-computed rather than differs.
    EXPECT_EQ(imprintOf("sm3.tsr"), "not-computed") << "this run made no SM3";

    harness.send("__checkTimeStamp", {{"run", 2}}, id);
    // Run 2 never finished, so the check answers changed.
    EXPECT_EQ(answerOf(harness, id)["outcome"], "changed") << "not the latest finished run";

    // The run made SM3 as well: an SM3 token is held to it.
    Harness both(false, tsaFile("fixture.bin"), {}, timestamp::TrustStore{tsaFile("root.pem")});
    // With sm3 true, the same SM3 token now matches.
    digestTheTokensFile(both, true);
    both.send("__checkTimeStamp", run, 1);
    both.backend.dialogs.back().second(tsaFile("sm3.tsr"));
    const json sm3 = answerOf(both, 1);
    EXPECT_EQ(sm3["token"]["algorithm"], "SM3");
    EXPECT_EQ(sm3["token"]["imprint"], "matches");
}

// The request is for the digest the run made, in the algorithm the page picks, and is written as
// records are: beside the file, whole or not at all, only while the file is unchanged.
TEST_F(PageSessionFiles, SavesATimeStampRequestForTheRunsDigestWhereTheUserPicks) {
    const auto digested = write("報告.pdf", "abc");
    Harness harness(false, digested);
    harness.send("__saveTimeStampRequest", {{"run", 1}, {"algorithm", "sha256"}, {"name", "a"}}, 1);
    // Before any run has finished, the request answers changed.
    EXPECT_EQ(answerOf(harness, 1), "changed") << "no run has finished";
    harness.send("__setGate", {{"agreed", true}, {"extensions", {".pdf"}}, {"sm3", true}}, 2);
    harness.send("__takeStartupFile", json::object(), 3);
    ASSERT_TRUE(harness.runUntilDelivered("parvola://digest-finished"));
    struct Case {
        const char* algorithm;
        std::string oid;  // the algorithm's DER object identifier, as the request carries it
        std::string digest;
    };
    // Turns 0x-prefixed hex into bytes, skipping the first two characters. For example, 0xab12
    // gives the bytes 0xab and 0x12.
    const auto bytesOf = [](const std::string& text) {
        std::string bytes;
        for (std::size_t at = 2; at < text.size(); at += 2) {
            bytes += static_cast<char>(std::stoi(text.substr(at, 2), nullptr, 16));
        }
        return bytes;
    };
    std::uint64_t id = 4;
    for (const auto& [algorithm, oid, digest] :
         {Case{"sha256", "\x06\x09\x60\x86\x48\x01\x65\x03\x04\x02\x01", kAbcSha256},
          Case{"sm3", "\x06\x08\x2a\x81\x1c\xcf\x55\x01\x83\x11", kAbcSm3}}) {
        SCOPED_TRACE(algorithm);
        harness.send("__saveTimeStampRequest",
                     {{"run", 1}, {"algorithm", algorithm}, {"name", "報告.pdf.tsq"}}, id);
        ASSERT_FALSE(harness.backend.saveDialogs.empty());
        // The dialog proposes the page's plain name and opens beside the digested file.
        EXPECT_EQ(harness.backend.saveDialogs.back().first, "報告.pdf.tsq");
        EXPECT_EQ(harness.backend.saveFolders.back(), std::optional(digested.parent_path()));
        const auto picked = m_folder.path() / (std::string(algorithm) + ".tsq");
        harness.backend.saveDialogs.back().second(picked);
        // The request is written off the window thread, and answerOf runs the posted reply.
        EXPECT_EQ(answerOf(harness, id), "saved");
        std::ifstream in(picked, std::ios::binary);
        const std::string request(std::istreambuf_iterator<char>(in), {});
        EXPECT_NE(request.find(oid), std::string::npos);
        // The digest's 32 bytes must appear as a DER octet string.
        EXPECT_NE(request.find("\x04\x20" + bytesOf(digest)), std::string::npos)
            << "the run's own digest";
        ++id;
    }
    // A folder in the name is never proposed: the run's file's name and ".tsq" instead.
    harness.send("__saveTimeStampRequest",
                 {{"run", 1}, {"algorithm", "sha256"}, {"name", "../報告.pdf.tsq"}}, id);
    // A name with a folder is replaced by the run's file name plus .tsq.
    EXPECT_EQ(harness.backend.saveDialogs.back().first, "報告.pdf.tsq");
    harness.backend.saveDialogs.back().second(std::nullopt);
    EXPECT_EQ(answerOf(harness, id++), "cancelled");
    // The file changed while the dialog was open: nothing is written.
    const auto untouched = m_folder.path() / "untouched.tsq";
    harness.send("__saveTimeStampRequest", {{"run", 1}, {"algorithm", "sha256"}, {"name", "a.tsq"}},
                 id);
    // The file grows while the dialog is open, so the answer is changed and nothing is written.
    std::ofstream(digested, std::ios::app) << "more";
    harness.backend.saveDialogs.back().second(untouched);
    EXPECT_EQ(answerOf(harness, id++), "changed");
    EXPECT_FALSE(fs::exists(untouched));

    // SM3 only where the run made it.
    Harness plain(false, write("b.pdf", "abc"));
    plain.gate(true);
    plain.send("__takeStartupFile", json::object(), 1);
    ASSERT_TRUE(plain.runUntilDelivered("parvola://digest-finished"));
    plain.send("__saveTimeStampRequest", {{"run", 1}, {"algorithm", "sm3"}, {"name", "b.tsq"}}, 2);
    // SM3 asked of a run that made none is rejected before any dialog.
    EXPECT_EQ(plain.lastScript(),
              "window.__PARVOLA__.reply(2, false, \"__saveTimeStampRequest: run 1 made no SM3 "
              "digest\");");
    EXPECT_TRUE(plain.backend.saveDialogs.empty());
}

// The save dialog is offered a name alone: anything else the page proposes becomes the default
// name of the finished run's record.
TEST_F(PageSessionFiles, ProposesOnlyAPlainFileNameForTheRecord) {
    // A 250-byte file name, so the fallback name must be shortened. 240 a's, .pdf and .sha256.txt
    // make 255 bytes.
    const std::string longName = std::string(246, 'a') + ".pdf";
    const auto file = write(longName, "abc");
    Harness harness(false, file);
    harness.gate(true);
    harness.send("__takeStartupFile", json::object(), 1);
    ASSERT_TRUE(harness.runUntilDelivered("parvola://digest-finished"));
    const std::string fallback = std::string(240, 'a') + ".pdf.sha256.txt";
    struct Case {
        json name;
        std::string proposed;
    };
    std::uint64_t id = 2;
    // Any name that is not a plain file name, including a 300-byte one and a number, falls back.
    for (const auto& [name, proposed] : {
             Case{"kept.sha256.txt", "kept.sha256.txt"},
             Case{"..", fallback},
             Case{".", fallback},
             Case{"", fallback},
             Case{"../../報告.pdf.sha256.txt", fallback},
             Case{"sub/a.txt", fallback},
             Case{"C:\\Windows\\a.txt", fallback},
             Case{std::string(300, 'x'), fallback},
             Case{json(7), fallback},
         }) {
        SCOPED_TRACE(name.dump());
        harness.send("__saveRecord", {{"text", recordOf(file)}, {"name", name}, {"run", 1}}, id++);
        ASSERT_FALSE(harness.backend.saveDialogs.empty());
        EXPECT_EQ(harness.backend.saveDialogs.back().first, proposed);
        EXPECT_LE(harness.backend.saveDialogs.back().first.size(), 255u);
        // Cancelling closes the dialog, so the next request can open its own.
        harness.backend.saveDialogs.back().second(std::nullopt);
    }
}

TEST(PageSession, ReloadsAFailedPageOnceAndGivesUpBeforeAnyLoadOrOnARepeat) {
    const RenderProcessFailure gone{"web process", "crashed", RenderProcessFailure::State::Gone};
    Harness early;
    // The page has never loaded, so recovery gives up: no reload, and one failure passed to the
    // backend.
    early.session->renderProcessFailed(gone, 1000);
    EXPECT_EQ(early.backend.reloads, 0);
    EXPECT_EQ(early.backend.failures.size(), 1u);

    Harness loaded;
    loaded.send("__initialized", {{"url", "app://localhost/"}}, 1);
    // After a load, the failure reloads the page and nothing is reported as failed.
    loaded.session->renderProcessFailed(gone, 1000);
    EXPECT_EQ(loaded.backend.reloads, 1);
    EXPECT_TRUE(loaded.backend.failures.empty());
    loaded.send("__initialized", {{"url", "app://localhost/"}}, 2);
    // Another load, then a failure one millisecond before the recovery window ends: no second
    // reload, and the failure is reported.
    loaded.session->renderProcessFailed(gone, 1000 + kRecoveryWindowMs - 1);
    EXPECT_EQ(loaded.backend.reloads, 1);
    EXPECT_EQ(loaded.backend.failures.size(), 1u);
}

}  // namespace
}  // namespace parvola::shell
