#include "shell/session/page_session.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <utility>

#include "shell/rules/accept_filter.hpp"
#include "shell/session/start_scripts.hpp"

namespace parvola::shell {
namespace {

using nlohmann::json;

// The run's number of a command's arguments, when they hold one.
std::optional<std::uint64_t> runArgument(const nlohmann::json& arguments) {
    auto run = arguments.is_object() ? arguments.find("run") : arguments.end();
    if (run == arguments.end() || !run->is_number_unsigned()) return std::nullopt;
    return run->get<std::uint64_t>();
}

// Writes text as the whole of the file at path; false when any of it could not be written.
bool writeWhole(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    return !out.fail();
}

// The argument name as a string, or "" when it is missing or no string.
std::string stringArgument(const nlohmann::json& arguments, const char* name) {
    auto it = arguments.is_object() ? arguments.find(name) : arguments.end();
    return it != arguments.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

const PageSession::CommandEntry PageSession::kCommandTable[] = {
    {&protocol::kInitialized, &PageSession::initialized},
    {&protocol::kOpen, &PageSession::open},
    {&protocol::kDrag, &PageSession::drag},
    {&protocol::kChooseFile, &PageSession::chooseFile},
    {&protocol::kSetGate, &PageSession::setGate},
    {&protocol::kCancelDigest, &PageSession::cancelDigest},
    {&protocol::kTakeStartupFile, &PageSession::takeStartupFile},
    {&protocol::kCheckFile, &PageSession::checkFile},
    {&protocol::kSaveRecord, &PageSession::saveRecord},
    {&protocol::kAnnounce, &PageSession::announce},
};

PageSession::PageSession(PageBackend& backend, Options options)
    : m_backend(backend),
      m_key(generateRunKey()),
      m_openScope(std::move(options.openScope)),
      m_windowLabels(std::move(options.windowLabels)),
      m_currentLabel(std::move(options.currentLabel)),
      m_automation(std::move(options.automation)),
      m_dispatcher(m_key, backend, std::move(options.handler)),
      m_digests(DigestCoordinator::Services{
                    .postToWindowThread =
                        [&backend](std::function<void()> task) {
                            backend.postToWindowThread(std::move(task));
                        },
                    .deliver = [this](const protocol::Event& event,
                                      const nlohmann::json& payload) { deliver(event, payload); },
                },
                options.digests) {
    m_startupFile = std::move(options.startupFile);
    for (const auto& entry : kCommandTable) {
        m_dispatcher.handle(*entry.command, [this, handle = entry.handle](
                                                const nlohmann::json& arguments, Reply reply) {
            (this->*handle)(arguments, std::move(reply));
        });
    }
}

PageSession::~PageSession() = default;

std::vector<std::string> PageSession::startScripts(std::string nativePost) const {
    return shell::startScripts(StartScriptOptions{
        .nativePostExpression = std::move(nativePost),
        .key = m_key,
        .windowLabels = m_windowLabels,
        .currentLabel = m_currentLabel,
    });
}

MessageOutcome PageSession::receive(std::string_view message) {
    return m_dispatcher.receive(message);
}

void PageSession::deliver(const protocol::Event& event, const nlohmann::json& payload) {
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
    const auto event = dragEvent(phase, shown);
    deliver(event.event, event.payload);
}

void PageSession::dropped(const std::vector<std::filesystem::path>& files) {
    if (judge(files) != HandOver::Accept) return;
    const auto run = m_digests.start(files.front(), DigestSource::Drop, m_sm3);
    deliver(protocol::kFileDropChoice, {{"run", run}, {"name", handOverName(files.front())}});
}

void PageSession::droppedUnnamed(const std::vector<std::filesystem::path>& files) {
    // An accepted file the page cannot name is a choice that cannot be read.
    if (judge(files) == HandOver::Accept) deliver(protocol::kFileUnreadable, nullptr);
}

HandOver PageSession::judge(const std::vector<std::filesystem::path>& files) {
    std::vector<std::string> names;
    names.reserve(files.size());
    for (const auto& file : files) names.push_back(handOverName(file));
    const HandOver verdict = judgeHandOver(m_gate, names);
    refuse(verdict, verdict == HandOver::TypeNotice ? names.front() : std::string());
    return verdict;
}

void PageSession::refuse(HandOver verdict, const std::string& refusedName) {
    const char* notice = verdict == HandOver::AgreementNotice ? "agreement"
                         : verdict == HandOver::TypeNotice    ? "type"
                         : verdict == HandOver::OneFileNotice ? "one-file"
                                                              : nullptr;
    if (notice == nullptr) return;
    // The page writes down the type it checked, so a type refusal names the file.
    deliver(protocol::kFileRefused,
            {{"notice", notice},
             {"name", verdict == HandOver::TypeNotice ? json(refusedName) : json(nullptr)}});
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

void PageSession::initialized(const nlohmann::json& arguments, Reply reply) {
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
    if (m_automation.pageInitialized)
        m_automation.pageInitialized(stringArgument(arguments, "url"));
    reply(ReplyKind::Resolve, nullptr);
}

void PageSession::open(const nlohmann::json& arguments, Reply reply) {
    const std::string target = stringArgument(arguments, "url");
    if (!m_openScope.allows(target)) {
        reply(ReplyKind::Reject, "target " + target + " is not allowed by openScope");
        return;
    }
    openExternal(target);
    reply(ReplyKind::Resolve, nullptr);
}

void PageSession::drag(const nlohmann::json&, Reply reply) {
    m_backend.startWindowDrag();
    reply(ReplyKind::Resolve, nullptr);
}

void PageSession::cancelDigest(const nlohmann::json& arguments, Reply reply) {
    // The page names a run by its number only; which file a run reads is the host's choice.
    auto run = arguments.is_object() ? arguments.find("run") : arguments.end();
    if (run == arguments.end() || !run->is_number_unsigned()) {
        reply(ReplyKind::Reject,
              std::string(protocol::kCancelDigest.name) + " needs the run's number");
        return;
    }
    m_digests.cancel(run->get<std::uint64_t>());
    reply(ReplyKind::Resolve, nullptr);
}

void PageSession::announce(const nlohmann::json& arguments, Reply reply) {
    if (auto text = stringArgument(arguments, "text"); !text.empty()) m_backend.announce(text);
    reply(ReplyKind::Resolve, nullptr);
}

// One dialog at a time: a request while it is open is answered null at once. A document that
// replaced the asking one gets no answer and starts no run; a chosen file the gate refuses gets
// its notice and the answer null.
void PageSession::chooseFile(const nlohmann::json& arguments, Reply reply) {
    if (m_choosing->open) {
        reply(ReplyKind::Resolve, nullptr);
        return;
    }
    if (!m_gate.agreed) {
        refuse(HandOver::AgreementNotice, {});
        reply(ReplyKind::Resolve, nullptr);
        return;
    }
    m_choosing->open = true;
    m_backend.showFileDialog(
        parseAccept(stringArgument(arguments, "accept")),
        [this, choosing = std::weak_ptr<Choosing>(m_choosing), asking = m_choosing->document,
         reply = std::move(reply)](std::optional<std::filesystem::path> path) {
            auto state = choosing.lock();
            if (!state || !state->open) return;
            state->open = false;
            if (state->document != asking) return;
            if (!path || judge({*path}) != HandOver::Accept) {
                reply(ReplyKind::Resolve, nullptr);
                return;
            }
            const auto run = m_digests.start(*path, DigestSource::Chooser, m_sm3);
            reply(ReplyKind::Resolve, {{"run", run}, {"name", handOverName(*path)}});
        });
}

// The page asks once the agreement is ticked and its gate is set, so nothing of the file is read
// before; the file is then judged and digested like a choice made in the dialog, once.
void PageSession::takeStartupFile(const nlohmann::json&, Reply reply) {
    if (!m_startupFile) {
        reply(ReplyKind::Resolve, nullptr);
        return;
    }
    const auto path = *std::exchange(m_startupFile, std::nullopt);
    if (judge({path}) != HandOver::Accept) {
        reply(ReplyKind::Resolve, nullptr);
        return;
    }
    const auto run = m_digests.start(path, DigestSource::Chooser, m_sm3);
    reply(ReplyKind::Resolve, {{"run", run}, {"name", handOverName(path)}});
}

void PageSession::checkFile(const nlohmann::json& arguments, Reply reply) {
    const auto run = runArgument(arguments);
    if (!run) {
        reply(ReplyKind::Reject,
              std::string(protocol::kCheckFile.name) + " needs the run's number");
        return;
    }
    m_digests.checkFile(*run, [reply = std::move(reply)](std::string state) {
        reply(ReplyKind::Resolve, std::move(state));
    });
}

// The page gives the text and proposes a name, never a folder: the dialog opens beside the file
// of the finished run the page names (the host alone knows where that is), and where the record
// goes is the user's pick there. One dialog at a time, as for choosing.
void PageSession::saveRecord(const nlohmann::json& arguments, Reply reply) {
    if (m_saving->open) {
        reply(ReplyKind::Resolve, "cancelled");
        return;
    }
    std::string text = stringArgument(arguments, "text");
    const std::string name = stringArgument(arguments, "name");
    const std::u8string proposed =
        std::filesystem::path(std::u8string(name.begin(), name.end())).filename().u8string();
    std::optional<std::filesystem::path> folder;
    if (const auto run = runArgument(arguments)) {
        // A file named relative to the current directory (the command line's) is in a folder
        // below it, which is where the dialog must open.
        std::error_code error;
        if (auto file = m_digests.finishedFile(*run)) {
            if (auto whole = std::filesystem::absolute(*file, error); !error) {
                folder = whole.parent_path();
            }
        }
    }
    m_saving->open = true;
    m_backend.showSaveDialog(
        std::string(proposed.begin(), proposed.end()), folder,
        [this, saving = std::weak_ptr<Choosing>(m_saving), asking = m_saving->document,
         text = std::move(text),
         reply = std::move(reply)](std::optional<std::filesystem::path> path) mutable {
            auto state = saving.lock();
            if (!state || !state->open) return;
            state->open = false;
            if (state->document != asking) return;
            if (!path) {
                reply(ReplyKind::Resolve, "cancelled");
                return;
            }
            m_digests.runAside(
                [path = *path, text = std::move(text)] {
                    return writeWhole(path, text) ? "saved" : "failed";
                },
                [reply = std::move(reply)](std::string outcome) {
                    reply(ReplyKind::Resolve, std::move(outcome));
                });
        });
}

void PageSession::setGate(const nlohmann::json& arguments, Reply reply) {
    auto agreed = arguments.is_object() ? arguments.find("agreed") : arguments.end();
    auto extensions = arguments.is_object() ? arguments.find("extensions") : arguments.end();
    auto sm3 = arguments.is_object() ? arguments.find("sm3") : arguments.end();
    const bool valid =
        agreed != arguments.end() && agreed->is_boolean() && extensions != arguments.end() &&
        extensions->is_array() &&
        std::ranges::all_of(*extensions, [](const json& e) { return e.is_string(); }) &&
        (sm3 == arguments.end() || sm3->is_boolean());
    if (!valid) {
        reply(ReplyKind::Reject, std::string(protocol::kSetGate.name) +
                                     " needs agreed (true or false), a list of extensions and "
                                     "sm3, if given, true or false");
        return;
    }
    m_gate = PageGate{.agreed = agreed->get<bool>(),
                      .extensions = extensions->get<std::vector<std::string>>()};
    m_sm3 = sm3 != arguments.end() && sm3->get<bool>();
    reply(ReplyKind::Resolve, nullptr);
}

}  // namespace parvola::shell
