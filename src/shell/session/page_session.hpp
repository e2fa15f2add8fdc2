#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/open_scope.hpp"
#include "digest/digest_coordinator.hpp"
#include "shell/rules/drop_rule.hpp"
#include "shell/rules/hand_over_rule.hpp"
#include "shell/rules/render_process_recovery.hpp"
#include "shell/rules/unresponsive_watch.hpp"
#include "shell/session/message_dispatcher.hpp"
#include "shell/session/page_backend.hpp"
#include "shell/session/page_protocol.hpp"
#include "shell/session/protocol_messages.hpp"
#include "shell/session/record_saver.hpp"
#include "shell/session/time_stamp_checker.hpp"
#include "shell/shell.hpp"
#include "timestamp/time_stamp_token.hpp"

namespace parvola::shell {

// The page's session with the host, the same on every platform: it answers the page's commands
// (each a handler registered by name from the protocol), judges every file the user chooses or
// drops by the gate the page last gave (hand_over_rule) before anything is opened, runs the
// digests of the accepted ones, delivers events, and decides what a failed render process leads
// to. The platform's host makes the native objects, hands their news to it and carries out what
// it asks of the PageBackend. Every member function is called on the window's thread.
class PageSession {
public:
    struct Options {
        CommandHandler handler;
        OpenScope openScope;
        std::vector<std::string> windowLabels;
        std::string currentLabel;
        // Its pageInitialized, openExternal and chooseFiles hooks; chooseFiles answers for the user
        // in both file dialogs.
        Automation automation;
        digest::DigestCoordinator::Options digests{};
        // The file the program was started with (opened from a file manager), if any.
        std::optional<std::filesystem::path> startupFile{};
        // Where time-stamp tokens find trusted roots; the system's CA store by default.
        timestamp::TrustStore timeStampTrust{};
    };

    // What every host starts a window's session with: the builder's handler, hooks and start-up
    // file, the settings' open scope and window labels, and the window's own label.
    static Options optionsFor(const AppSettings& settings, const WindowSettings& window,
                              const Builder& builder);

    PageSession(PageBackend& backend, Options options);
    ~PageSession();
    PageSession(const PageSession&) = delete;
    PageSession& operator=(const PageSession&) = delete;

    // The scripts every document of the page runs before its own, with this session's key.
    // nativePost is a JavaScript expression that yields a function handing one string to the
    // host's message channel.
    // nativePostFiles, where the web view can hand the host File objects beside a message, is
    // one that yields a function taking the string and an array of Files; "null" elsewhere, and
    // then the page takes no drop itself.
    std::vector<std::string> startScripts(std::string nativePost,
                                          std::string nativePostFiles = "null") const;
    // Files a message carried beside it (WebView2's File objects): their paths as the system gave
    // them, and as the page's drag events show them (UTF-8).
    struct AttachedFiles {
        std::vector<std::string> shown;
        std::vector<std::filesystem::path> paths;
    };
    // One message from the page's top frame, with the files it carried. Only the page's drop
    // command takes them; beside any other message they are ignored.
    MessageOutcome receive(std::string_view message, AttachedFiles attached = {});
    // Hands an event, built by the protocol's builder, to the page's listeners.
    template <class Message>
    void deliver(const Message& event) {
        deliverPayload(Message::event, event.payload());
    }
    // A target the page's links or commands lead to, when openScope allows it.
    void openExternal(const std::string& target);

    // News of a drag over the window, and what was dropped: the local files, judged like a choice.
    void dragged(DragPhase phase, const std::vector<std::string>& shown);
    void dropped(const std::vector<std::filesystem::path>& files);
    // A drop as the host took it: the drag ends with what it showed, then its local files are
    // judged. What fails in between is reported on the standard error stream, so the host's own
    // event never sees it.
    void dropReceived(const std::vector<std::string>& shown,
                      const std::vector<std::filesystem::path>& files);

    // The page's render process failed; the session reloads, waits or ends the run. Reports that
    // it is unresponsive count only once they persist (UnresponsiveWatch).
    void renderProcessFailed(const RenderProcessFailure& failure, std::int64_t nowMs);

private:
    template <class Message>
    using Answer = MessageDispatcher::Answer<Message>;

    void initialized(protocol::Initialized::Arguments arguments,
                     Answer<protocol::Initialized> reply);
    void open(protocol::Open::Arguments arguments, Answer<protocol::Open> reply);
    void drag(protocol::Drag::Arguments arguments, Answer<protocol::Drag> reply);
    void dropFiles(protocol::DropFiles::Arguments arguments, Answer<protocol::DropFiles> reply);
    void chooseFile(protocol::ChooseFile::Arguments arguments, Answer<protocol::ChooseFile> reply);
    void setGate(protocol::SetGate::Arguments arguments, Answer<protocol::SetGate> reply);
    void cancelDigest(protocol::CancelDigest::Arguments arguments,
                      Answer<protocol::CancelDigest> reply);
    void takeStartupFile(protocol::TakeStartupFile::Arguments arguments,
                         Answer<protocol::TakeStartupFile> reply);
    void startupFileName(protocol::StartupFileName::Arguments arguments,
                         Answer<protocol::StartupFileName> reply);
    void checkFile(protocol::CheckFile::Arguments arguments, Answer<protocol::CheckFile> reply);
    void saveRecord(protocol::SaveRecord::Arguments arguments, Answer<protocol::SaveRecord> reply);
    void announce(protocol::Announce::Arguments arguments, Answer<protocol::Announce> reply);
    void checkTimeStamp(protocol::CheckTimeStamp::Arguments arguments,
                        Answer<protocol::CheckTimeStamp> reply);
    void saveTimeStampRequest(protocol::SaveTimeStampRequest::Arguments arguments,
                              Answer<protocol::SaveTimeStampRequest> reply);
    // Shows the save dialog proposing a plain file name in the folder of about's file and writes
    // bytes where the user picks, only while that run is the latest finished one and its file is
    // unchanged, written whole or not at all. saved gets the outcome, or nothing when the user
    // cancelled (also at once while a save dialog is open already). One save dialog at a time.
    void saveThroughDialog(const std::string& proposed, std::string bytes, std::uint64_t about,
                           std::function<void(std::optional<digest::WriteOutcome> saved)> saved);
    // Registers handler for the protocol's command Message.
    template <class Message>
    void handle(void (PageSession::*handler)(typename Message::Arguments, Answer<Message>)) {
        m_dispatcher.handle<Message>(
            [this, handler](typename Message::Arguments arguments, Answer<Message> reply) {
                (this->*handler)(std::move(arguments), std::move(reply));
            });
    }

    void deliverPayload(const protocol::Event& event, const nlohmann::json& payload);
    // Starts the digest run of an accepted file and keeps what the page is told of it.
    std::uint64_t startRun(const std::filesystem::path& path,
                           protocol::DigestStarted::Source source);
    // The coordinator's reports, as the page's events.
    digest::DigestCoordinator::Reports runReports();

    // The backend's dialogs, unless the automation's chooseFiles answers for the user first.
    void showFileDialog(const AcceptFilter& filter, PageBackend::FileDialogAnswer answer);
    void showSaveDialog(const std::string& suggestedName,
                        const std::optional<std::filesystem::path>& folder,
                        PageBackend::FileDialogAnswer answer);
    bool answeredByStandIn(const PageBackend::FileDialogAnswer& answer);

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
    // The files of the message being dispatched, for the drop command alone.
    AttachedFiles m_attached;
    std::shared_ptr<Choosing> m_choosing = std::make_shared<Choosing>();
    std::shared_ptr<Choosing> m_saving = std::make_shared<Choosing>();
    std::optional<std::filesystem::path> m_startupFile;
    // The current run as its start event names it.
    struct RunNaming {
        std::uint64_t run = 0;
        protocol::DigestStarted::Source source{};
        std::string name;
    } m_running;
    RecordSaver m_records;
    timestamp::TrustStore m_timeStampTrust;
    TimeStampChecker m_timeStamps;
    // Last, so that its workers stop before anything they deliver through is gone.
    digest::DigestCoordinator m_digests;
};

}  // namespace parvola::shell
