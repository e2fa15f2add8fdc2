#include "shell/session/page_session.hpp"

#include <cstdio>
#include <exception>
#include <fstream>
#include <system_error>
#include <utility>
#include <variant>

#include "shell/rules/accept_filter.hpp"
#include "shell/rules/record_facts.hpp"
#include "shell/rules/record_name.hpp"
#include "shell/session/start_scripts.hpp"
#include "shell/session/time_stamp_answer.hpp"
#include "timestamp/time_stamp_request.hpp"

namespace parvola::shell {
namespace {

using protocol::DigestFailed;
using protocol::DigestStarted;

// Whole milliseconds, rounded down, as the page's File reports its modification time.
std::int64_t modifiedMilliseconds(std::int64_t modifiedNs) {
    auto ms = modifiedNs / 1'000'000;
    if (modifiedNs < 0 && modifiedNs % 1'000'000 != 0) --ms;
    return ms;
}

DigestFailed::Reason failureReason(digest::RunFailure failure) {
    switch (failure) {
        case digest::RunFailure::Missing:
            return DigestFailed::Reason::Missing;
        case digest::RunFailure::NotAFile:
            return DigestFailed::Reason::NotAFile;
        case digest::RunFailure::Changed:
            return DigestFailed::Reason::Changed;
        case digest::RunFailure::Superseded:
            return DigestFailed::Reason::Superseded;
        case digest::RunFailure::Unreadable:
            break;
    }
    return DigestFailed::Reason::Unreadable;
}

protocol::CheckFile::Answer fileState(digest::FileState state) {
    switch (state) {
        case digest::FileState::Same:
            return protocol::CheckFile::Answer::Same;
        case digest::FileState::Gone:
            return protocol::CheckFile::Answer::Gone;
        case digest::FileState::NoAnswer:
            return protocol::CheckFile::Answer::NoAnswer;
        case digest::FileState::Changed:
            break;
    }
    return protocol::CheckFile::Answer::Changed;
}

// What a record must say of the file of the run that read it.
RecordFacts recordFacts(const digest::FinishedRead& read) {
    return {.name = handOverName(read.path),
            .size = read.stamp.size,
            .modifiedNs = read.stamp.modifiedNs,
            .sha256 = digest::digestText(read.sha256),
            .sm3 = read.sm3 ? std::optional(digest::digestText(*read.sm3)) : std::nullopt};
}

// Records and time-stamp requests answer alike.
template <class Answer>
Answer saveOutcome(digest::WriteOutcome outcome) {
    switch (outcome) {
        case digest::WriteOutcome::Written:
            return Answer::Saved;
        case digest::WriteOutcome::Changed:
            return Answer::Changed;
        case digest::WriteOutcome::Failed:
        case digest::WriteOutcome::NoAnswer:
        case digest::WriteOutcome::Cancelled:
            break;
    }
    return Answer::Failed;
}

}  // namespace

PageSession::Options PageSession::optionsFor(const AppSettings& settings,
                                             const WindowSettings& window, const Builder& builder) {
    std::vector<std::string> labels;
    for (const auto& each : settings.windows) labels.push_back(each.label);
    return Options{
        .handler = builder.commandHandler(),
        .openScope = settings.openScope,
        .windowLabels = std::move(labels),
        .currentLabel = window.label,
        .automation = builder.automationHooks(),
        .startupFile = builder.startupFile(),
    };
}

PageSession::PageSession(PageBackend& backend, Options options)
    : m_backend(backend),
      m_key(generateRunKey()),
      m_openScope(std::move(options.openScope)),
      m_windowLabels(std::move(options.windowLabels)),
      m_currentLabel(std::move(options.currentLabel)),
      m_automation(std::move(options.automation)),
      m_dispatcher(m_key, backend, std::move(options.handler)),
      m_startupFile(std::move(options.startupFile)),
      m_records(
          [&backend](std::function<void()> task) { backend.postToWindowThread(std::move(task)); }),
      m_timeStampTrust(std::move(options.timeStampTrust)),
      m_timeStamps(
          [&backend](std::function<void()> task) { backend.postToWindowThread(std::move(task)); }),
      m_digests(
          digest::DigestCoordinator::Services{
              .postToWindowThread =
                  [&backend](std::function<void()> task) {
                      backend.postToWindowThread(std::move(task));
                  },
              .reports = runReports(),
          },
          options.digests) {
    handle<protocol::Initialized>(&PageSession::initialized);
    handle<protocol::Open>(&PageSession::open);
    handle<protocol::Drag>(&PageSession::drag);
    handle<protocol::DropFiles>(&PageSession::dropFiles);
    handle<protocol::ChooseFile>(&PageSession::chooseFile);
    handle<protocol::SetGate>(&PageSession::setGate);
    handle<protocol::CancelDigest>(&PageSession::cancelDigest);
    handle<protocol::TakeStartupFile>(&PageSession::takeStartupFile);
    handle<protocol::StartupFileName>(&PageSession::startupFileName);
    handle<protocol::CheckFile>(&PageSession::checkFile);
    handle<protocol::SaveRecord>(&PageSession::saveRecord);
    handle<protocol::Announce>(&PageSession::announce);
    handle<protocol::CheckTimeStamp>(&PageSession::checkTimeStamp);
    handle<protocol::SaveTimeStampRequest>(&PageSession::saveTimeStampRequest);
}

digest::DigestCoordinator::Reports PageSession::runReports() {
    return {
        .started =
            [this](std::uint64_t run, const digest::FileStamp& stamp) {
                if (m_running.run != run) return;
                deliver(DigestStarted{.run = run,
                                      .source = m_running.source,
                                      .name = m_running.name,
                                      .size = stamp.size,
                                      .modified = modifiedMilliseconds(stamp.modifiedNs)});
            },
        .progressed =
            [this](std::uint64_t run, std::uint64_t done, std::uint64_t total,
                   std::chrono::milliseconds elapsed) {
                deliver(protocol::DigestProgress{
                    .run = run,
                    .done = done,
                    .total = total,
                    .elapsed = static_cast<std::uint64_t>(elapsed.count())});
            },
        .finished =
            [this](std::uint64_t run, const digest::Digest256& sha256,
                   const std::optional<digest::Digest256>& sm3) {
                deliver(protocol::DigestFinished{
                    .run = run,
                    .digest = digest::digestText(sha256),
                    .sm3 = sm3 ? std::optional(digest::digestText(*sm3)) : std::nullopt});
            },
        .failed =
            [this](std::uint64_t run, digest::RunFailure failure) {
                deliver(DigestFailed{.run = run, .reason = failureReason(failure)});
            },
    };
}

std::uint64_t PageSession::startRun(const std::filesystem::path& path,
                                    DigestStarted::Source source) {
    const auto run = m_digests.start(path, {.sm3 = m_sm3});
    m_running = {.run = run, .source = source, .name = handOverName(path)};
    return run;
}

PageSession::~PageSession() = default;

std::vector<std::string> PageSession::startScripts(std::string nativePost,
                                                   std::string nativePostFiles) const {
    return shell::startScripts(StartScriptOptions{
        .nativePostExpression = std::move(nativePost),
        .nativePostFilesExpression = std::move(nativePostFiles),
        .key = m_key,
        .windowLabels = m_windowLabels,
        .currentLabel = m_currentLabel,
    });
}

MessageOutcome PageSession::receive(std::string_view message, AttachedFiles attached) {
    m_attached = std::move(attached);
    const MessageOutcome outcome = m_dispatcher.receive(message);
    // Files left by a message that was not the drop command go nowhere.
    m_attached = {};
    return outcome;
}

void PageSession::deliverPayload(const protocol::Event& event, const nlohmann::json& payload) {
    m_backend.runScript(eventScript(event.name, payload));
}

void PageSession::openExternal(const std::string& target) {
    if (m_automation.openExternal) {
        m_automation.openExternal(target);
        return;
    }
    m_backend.openExternal(target);
}

void PageSession::dragged(DragPhase phase, const std::vector<std::string>& shown) {
    std::visit([this](const auto& event) { deliver(event); }, dragEvent(phase, shown));
}

void PageSession::dropped(const std::vector<std::filesystem::path>& files) {
    if (judge(files) != HandOver::Accept) return;
    const auto run = startRun(files.front(), DigestStarted::Source::Drop);
    deliver(protocol::FileDropChoice{.run = run, .name = handOverName(files.front())});
}

void PageSession::dropReceived(const std::vector<std::string>& shown,
                               const std::vector<std::filesystem::path>& files) {
    dragged(DragPhase::Dropped, shown);
    try {
        dropped(files);
    } catch (const std::exception& exception) {
        std::fprintf(stderr, "cannot take the drop: %s\n", exception.what());
    }
}

// The files the page's drop sent are a drop like the one a host takes itself; a message without
// them (another backend, a plain post) does nothing.
void PageSession::dropFiles(protocol::DropFiles::Arguments, Answer<protocol::DropFiles> reply) {
    AttachedFiles attached = std::exchange(m_attached, {});
    if (!attached.paths.empty()) dropReceived(attached.shown, attached.paths);
    reply.resolve({});
}

void PageSession::showFileDialog(const AcceptFilter& filter, PageBackend::FileDialogAnswer answer) {
    if (!answeredByStandIn(answer)) m_backend.showFileDialog(filter, std::move(answer));
}

void PageSession::showSaveDialog(const std::string& suggestedName,
                                 const std::optional<std::filesystem::path>& folder,
                                 PageBackend::FileDialogAnswer answer) {
    if (!answeredByStandIn(answer)) {
        m_backend.showSaveDialog(suggestedName, folder, std::move(answer));
    }
}

// The first path the stand-in gives is the answer, and an empty list cancels; nothing from it
// leaves the choice to the user.
bool PageSession::answeredByStandIn(const PageBackend::FileDialogAnswer& answer) {
    if (!m_automation.chooseFiles) return false;
    auto paths = m_automation.chooseFiles();
    if (!paths) return false;
    try {
        answer(paths->empty() ? std::nullopt
                              : std::optional<std::filesystem::path>(paths->front()));
    } catch (const std::exception& exception) {
        std::fprintf(stderr, "cannot take the chosen file: %s\n", exception.what());
    }
    return true;
}

HandOver PageSession::judge(const std::vector<std::filesystem::path>& files) {
    const HandOver verdict = judgeHandOver(m_gate, files);
    refuse(verdict, verdict == HandOver::TypeNotice ? handOverName(files.front()) : std::string());
    return verdict;
}

void PageSession::refuse(HandOver verdict, const std::string& refusedName) {
    using Notice = protocol::FileRefused::Notice;
    switch (verdict) {
        case HandOver::Accept:
        case HandOver::Ignore:
            return;
        case HandOver::AgreementNotice:
            return deliver(protocol::FileRefused{.notice = Notice::Agreement});
        case HandOver::OneFileNotice:
            return deliver(protocol::FileRefused{.notice = Notice::OneFile});
        case HandOver::NameNotice:
            return deliver(protocol::FileRefused{.notice = Notice::Name});
        case HandOver::TypeNotice:
            // The page writes down the type it checked, so a type refusal names the file.
            return deliver(protocol::FileRefused{.notice = Notice::Type, .name = refusedName});
    }
}

void PageSession::renderProcessFailed(const RenderProcessFailure& failure, std::int64_t nowMs) {
    // A busy page is left alone until its unresponsiveness persists.
    if (failure.state == RenderProcessFailure::State::Unresponsive &&
        !m_unresponsive.reported(nowMs)) {
        return;
    }
    m_unresponsive.reset();
    auto decision = m_recovery.failed(failure, nowMs);
    switch (decision.action) {
        case RenderProcessDecision::Action::Reload:
            std::fprintf(stderr, "%s\n", decision.message.c_str());
            m_backend.reload();
            break;
        case RenderProcessDecision::Action::GiveUp:
            m_backend.fail(Error{std::move(decision.message)});
            break;
        case RenderProcessDecision::Action::Wait:
            break;
    }
}

void PageSession::initialized(protocol::Initialized::Arguments arguments,
                              Answer<protocol::Initialized> reply) {
    ++m_choosing->document;
    ++m_saving->document;
    // A new document has ticked nothing yet; until it says otherwise every hand-over is refused.
    m_gate = PageGate{};
    m_sm3 = false;
    // A fresh document knows nothing of earlier runs.
    m_digests.cancelAll();
    m_recovery.pageLoaded();
    m_unresponsive.reset();
    m_backend.pageLoaded();
    if (m_automation.pageInitialized) m_automation.pageInitialized(arguments.url);
    reply.resolve({});
}

void PageSession::open(protocol::Open::Arguments arguments, Answer<protocol::Open> reply) {
    if (!m_openScope.allows(arguments.url)) {
        reply.reject("target " + arguments.url + " is not allowed by openScope");
        return;
    }
    openExternal(arguments.url);
    reply.resolve({});
}

void PageSession::drag(protocol::Drag::Arguments, Answer<protocol::Drag> reply) {
    m_backend.startWindowDrag();
    reply.resolve({});
}

// The page names a run by its number only; which file a run reads is the host's choice.
void PageSession::cancelDigest(protocol::CancelDigest::Arguments arguments,
                               Answer<protocol::CancelDigest> reply) {
    m_digests.cancel(arguments.run);
    reply.resolve({});
}

void PageSession::announce(protocol::Announce::Arguments arguments,
                           Answer<protocol::Announce> reply) {
    if (!arguments.text.empty()) m_backend.announce(arguments.text);
    reply.resolve({});
}

// One dialog at a time: a request while it is open is answered null at once. A document that
// replaced the asking one gets no answer and starts no run; a chosen file the gate refuses gets
// its notice and the answer null.
void PageSession::chooseFile(protocol::ChooseFile::Arguments arguments,
                             Answer<protocol::ChooseFile> reply) {
    if (m_choosing->open) {
        reply.resolve({});
        return;
    }
    if (!m_gate.agreed) {
        refuse(HandOver::AgreementNotice, {});
        reply.resolve({});
        return;
    }
    m_choosing->open = true;
    showFileDialog(
        parseAccept(arguments.accept),
        [this, choosing = std::weak_ptr<Choosing>(m_choosing), asking = m_choosing->document,
         reply = std::move(reply)](std::optional<std::filesystem::path> path) {
            auto state = choosing.lock();
            if (!state || !state->open) return;
            state->open = false;
            if (state->document != asking) return;
            if (!path || judge({*path}) != HandOver::Accept) {
                reply.resolve({});
                return;
            }
            const auto run = startRun(*path, DigestStarted::Source::Chooser);
            reply.resolve(protocol::ChooseFile::Result{.run = run, .name = handOverName(*path)});
        });
}

// The page asks once the agreement is ticked and its gate is set, so nothing of the file is read
// before; the file is then judged and digested like a choice made in the dialog, once.
void PageSession::takeStartupFile(protocol::TakeStartupFile::Arguments,
                                  Answer<protocol::TakeStartupFile> reply) {
    if (!m_startupFile) {
        reply.resolve({});
        return;
    }
    const auto path = *std::exchange(m_startupFile, std::nullopt);
    if (judge({path}) != HandOver::Accept) {
        reply.resolve({});
        return;
    }
    const auto run = startRun(path, DigestStarted::Source::Chooser);
    reply.resolve(protocol::TakeStartupFile::Result{.run = run, .name = handOverName(path)});
}

// Only the name, which the path gives: the file is neither judged nor opened here.
void PageSession::startupFileName(protocol::StartupFileName::Arguments,
                                  Answer<protocol::StartupFileName> reply) {
    if (!m_startupFile) {
        reply.resolve({});
        return;
    }
    reply.resolve(protocol::StartupFileName::Result{.name = handOverName(*m_startupFile)});
}

void PageSession::checkFile(protocol::CheckFile::Arguments arguments,
                            Answer<protocol::CheckFile> reply) {
    m_digests.checkFile(arguments.run, [reply = std::move(reply)](digest::FileState state) {
        reply.resolve(fileState(state));
    });
}

// The page gives the text and proposes a name, never a folder: the dialog opens beside the file
// of the finished run the page names (the host alone knows where that is), and where the record
// goes is the user's pick there. The text must be the record of what that run found, so a page
// that got a fact wrong (a digest, a size) never gets a record saying so. One dialog at a time,
// as for choosing.
void PageSession::saveRecord(protocol::SaveRecord::Arguments arguments,
                             Answer<protocol::SaveRecord> reply) {
    using Outcome = protocol::SaveRecord::Answer;
    const auto read = m_digests.finishedRead(arguments.run);
    if (!read) {
        reply.resolve(Outcome::Changed);
        return;
    }
    if (auto checked = checkRecordText(arguments.text, recordFacts(*read)); !checked) {
        reply.reject(std::string(protocol::kSaveRecord.name) +
                     ": the text is not the record of run " + std::to_string(arguments.run) + ": " +
                     checked.error());
        return;
    }
    std::string proposed = std::move(arguments.name);
    // A name only, never a folder nor one too long to make: else the record's default name.
    if (!isPlainFileName(proposed)) {
        proposed = recordFileName(nameIsText(read->path) ? handOverName(read->path) : "parvola");
    }
    saveThroughDialog(proposed, std::move(arguments.text), arguments.run,
                      [reply = std::move(reply)](std::optional<digest::WriteOutcome> saved) {
                          if (!saved) return reply.resolve(Outcome::Cancelled);
                          reply.resolve(saveOutcome<Outcome>(*saved));
                      });
}

void PageSession::saveThroughDialog(
    const std::string& proposed, std::string bytes, std::uint64_t about,
    std::function<void(std::optional<digest::WriteOutcome> saved)> saved) {
    if (m_saving->open) {
        saved(std::nullopt);
        return;
    }
    // The dialog opens beside the file the bytes are about: the host alone knows where it is. A
    // file named relative to the current directory (the command line's) is in a folder below it.
    std::optional<std::filesystem::path> folder;
    if (auto read = m_digests.finishedRead(about)) {
        std::error_code error;
        if (auto whole = std::filesystem::absolute(read->path, error); !error) {
            folder = whole.parent_path();
        }
    }
    m_saving->open = true;
    showSaveDialog(proposed, folder,
                   [this, saving = std::weak_ptr<Choosing>(m_saving), asking = m_saving->document,
                    bytes = std::move(bytes), about,
                    saved = std::move(saved)](std::optional<std::filesystem::path> path) mutable {
                       auto state = saving.lock();
                       if (!state || !state->open) return;
                       state->open = false;
                       if (state->document != asking) return;
                       if (!path) {
                           saved(std::nullopt);
                           return;
                       }
                       // Looked up once the user picked: the run read its file before the
                       // dialog, and a newer run since makes the bytes about the wrong file.
                       auto read = m_digests.finishedRead(about);
                       if (!read) {
                           saved(digest::WriteOutcome::Changed);
                           return;
                       }
                       m_records.save(*path, std::move(bytes), std::move(*read), std::move(saved));
                   });
}

// The page names the run; the token is checked against the digests that run made, never ones the
// page gives. The host shows its file dialog for the token, which it reads and checks off the
// window's thread. It shares the choosing dialog's turn.
void PageSession::checkTimeStamp(protocol::CheckTimeStamp::Arguments arguments,
                                 Answer<protocol::CheckTimeStamp> reply) {
    using Outcome = protocol::CheckTimeStamp::Result::Outcome;
    const auto read = m_digests.finishedRead(arguments.run);
    if (!read) {
        reply.resolve({.outcome = Outcome::Changed});
        return;
    }
    if (m_choosing->open) {
        reply.resolve({.outcome = Outcome::Cancelled});
        return;
    }
    m_choosing->open = true;
    showFileDialog(
        AcceptFilter{.patterns = {"*.tsr", "*.tst", "*.der"}, .mimeTypes = {}},
        [this, choosing = std::weak_ptr<Choosing>(m_choosing), asking = m_choosing->document,
         digests = timestamp::FileDigests{read->sha256, read->sm3},
         reply = std::move(reply)](std::optional<std::filesystem::path> path) mutable {
            auto state = choosing.lock();
            if (!state || !state->open) return;
            state->open = false;
            if (state->document != asking) return;
            if (!path) {
                reply.resolve({.outcome = Outcome::Cancelled});
                return;
            }
            m_timeStamps.check(
                *path, digests, m_timeStampTrust,
                [reply = std::move(reply)](std::optional<TimeStampChecker::Result> checked) {
                    if (!checked) return reply.resolve({.outcome = Outcome::Failed});
                    reply.resolve(timeStampAnswer(*checked));
                });
        });
}

// For the digest the named run made in the algorithm the page picks; written as records are,
// whole or not at all and only while the run's file is unchanged.
void PageSession::saveTimeStampRequest(protocol::SaveTimeStampRequest::Arguments arguments,
                                       Answer<protocol::SaveTimeStampRequest> reply) {
    using Outcome = protocol::SaveTimeStampRequest::Answer;
    if (arguments.algorithm != "sha256" && arguments.algorithm != "sm3") {
        reply.reject(std::string(protocol::kSaveTimeStampRequest.name) +
                     ": algorithm must be \"sha256\" or \"sm3\"");
        return;
    }
    const auto read = m_digests.finishedRead(arguments.run);
    if (!read) {
        reply.resolve(Outcome::Changed);
        return;
    }
    const bool sm3 = arguments.algorithm == "sm3";
    if (sm3 && !read->sm3) {
        reply.reject(std::string(protocol::kSaveTimeStampRequest.name) + ": run " +
                     std::to_string(arguments.run) + " made no SM3 digest");
        return;
    }
    auto request = sm3 ? timestamp::makeRequest(timestamp::ImprintAlgorithm::sm3, *read->sm3)
                       : timestamp::makeRequest(timestamp::ImprintAlgorithm::sha256, read->sha256);
    if (!request) {
        reply.resolve(Outcome::Failed);
        return;
    }
    // As for the record: a name alone, else the run's file's name and ".tsq".
    std::string proposed = std::move(arguments.name);
    if (!isPlainFileName(proposed)) {
        proposed = nameIsText(read->path) ? handOverName(read->path) + ".tsq" : std::string();
        if (!isPlainFileName(proposed)) proposed = "parvola.tsq";
    }
    saveThroughDialog(proposed, std::string(request->begin(), request->end()), arguments.run,
                      [reply = std::move(reply)](std::optional<digest::WriteOutcome> saved) {
                          if (!saved) return reply.resolve(Outcome::Cancelled);
                          reply.resolve(saveOutcome<Outcome>(*saved));
                      });
}

void PageSession::setGate(protocol::SetGate::Arguments arguments, Answer<protocol::SetGate> reply) {
    m_gate = PageGate{.agreed = arguments.agreed, .extensions = std::move(arguments.extensions)};
    m_sm3 = arguments.sm3.value_or(false);
    reply.resolve({});
}

}  // namespace parvola::shell
