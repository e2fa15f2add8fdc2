#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/open_scope.hpp"
#include "shell/digest_coordinator.hpp"
#include "shell/rules/drop_rule.hpp"
#include "shell/rules/hand_over_rule.hpp"
#include "shell/rules/render_process_recovery.hpp"
#include "shell/rules/unresponsive_watch.hpp"
#include "shell/session/message_dispatcher.hpp"
#include "shell/session/page_backend.hpp"
#include "shell/session/page_protocol.hpp"
#include "shell/shell.hpp"

namespace parvola::shell {

// The page's session with the host, the same on every platform: it answers the page's commands
// (each a handler registered by name from the protocol), judges every file the user chooses or
// drops by the gate the page last gave (hand_over_rule) before anything is opened, runs the
// digests of the accepted ones, delivers events, and decides what a failed render process leads
// to. The
// platform's host makes the native objects, hands their news to it and carries out what it asks
// of the PageBackend. Every member function is called on the window's thread.
class PageSession {
public:
    struct Options {
        CommandHandler handler;
        OpenScope openScope;
        std::vector<std::string> windowLabels;
        std::string currentLabel;
        // Its pageInitialized and openExternal hooks; the file dialog's is the backend's.
        Automation automation;
        DigestCoordinator::Options digests{};
        // The file the program was started with (opened from a file manager), if any.
        std::optional<std::filesystem::path> startupFile{};
    };

    PageSession(PageBackend& backend, Options options);
    ~PageSession();
    PageSession(const PageSession&) = delete;
    PageSession& operator=(const PageSession&) = delete;

    // The scripts every document of the page runs before its own, with this session's key.
    // nativePost is a JavaScript expression that yields a function handing one string to the
    // host's message channel.
    std::vector<std::string> startScripts(std::string nativePost) const;
    // One message from the page's top frame.
    MessageOutcome receive(std::string_view message);
    void deliver(const protocol::Event& event, const nlohmann::json& payload);
    // A target the page's links or commands lead to, when openScope allows it.
    void openExternal(const std::string& target);

    // News of a drag over the window, and what was dropped: the local files, judged like a choice;
    // droppedUnnamed when a name among them cannot be carried to the page (not UTF-8).
    void dragged(DragPhase phase, const std::vector<std::string>& shown);
    void dropped(const std::vector<std::filesystem::path>& files);
    void droppedUnnamed(const std::vector<std::filesystem::path>& files);

    // The page's render process failed; the session reloads, waits or ends the run. Reports that
    // it is unresponsive count only once they persist (UnresponsiveWatch).
    void renderProcessFailed(const RenderProcessFailure& failure, std::int64_t nowMs);

private:
    using Reply = MessageDispatcher::Reply;
    // The commands this session answers, each with its handler.
    struct CommandEntry {
        const protocol::Command* command;
        void (PageSession::*handle)(const nlohmann::json& arguments, Reply reply);
    };
    static const CommandEntry kCommandTable[];

    void initialized(const nlohmann::json& arguments, Reply reply);
    void open(const nlohmann::json& arguments, Reply reply);
    void drag(const nlohmann::json& arguments, Reply reply);
    void chooseFile(const nlohmann::json& arguments, Reply reply);
    void setGate(const nlohmann::json& arguments, Reply reply);
    void cancelDigest(const nlohmann::json& arguments, Reply reply);
    void takeStartupFile(const nlohmann::json& arguments, Reply reply);
    void checkFile(const nlohmann::json& arguments, Reply reply);
    void saveRecord(const nlohmann::json& arguments, Reply reply);
    void announce(const nlohmann::json& arguments, Reply reply);

    // Judges files handed over, and tells the page which notice a refusal shows.
    HandOver judge(const std::vector<std::filesystem::path>& files);
    void refuse(HandOver verdict, const std::string& refusedName);

    // Shared with the file dialog's answer, which may come after the session is gone.
    struct Choosing {
        bool open = false;
        std::uint64_t document = 0;  // counts the documents that reported they loaded
    };

    PageBackend& m_backend;
    std::string m_key;
    OpenScope m_openScope;
    std::vector<std::string> m_windowLabels;
    std::string m_currentLabel;
    Automation m_automation;
    MessageDispatcher m_dispatcher;
    RenderProcessRecovery m_recovery;
    PageGate m_gate;
    // Whether runs make SM3 beside SHA-256: the page's setting, given with its gate.
    bool m_sm3 = false;
    UnresponsiveWatch m_unresponsive;
    std::shared_ptr<Choosing> m_choosing = std::make_shared<Choosing>();
    std::shared_ptr<Choosing> m_saving = std::make_shared<Choosing>();
    std::optional<std::filesystem::path> m_startupFile;
    // Last, so that its workers stop before anything they deliver through is gone.
    DigestCoordinator m_digests;
};

}  // namespace parvola::shell
