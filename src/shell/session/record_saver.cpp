/*
 * Runs each save on a worker through runAside, with digest::writeIfUnchanged doing the work, and
 * hands the outcome to the caller's answer through a shared window outbox.
 */
#include "shell/session/record_saver.hpp"

#include <utility>

namespace parvola::shell {

RecordSaver::RecordSaver(digest::WindowOutbox::PostFn postToWindowThread)
    : m_outbox(std::make_shared<digest::WindowOutbox>(std::move(postToWindowThread))) {}

RecordSaver::~RecordSaver() {
    m_alive.reset();
    // Each write's lambda holds a copy of this source's stop token, so a write still running sees
    // the request.
    m_stop.request_stop();
    // Released at the end of this scope, on the window's thread, once no writer can call it.
    const auto post = m_outbox->close();
}

void RecordSaver::save(std::filesystem::path path, std::string text, digest::FinishedRead about,
                       std::function<void(digest::WriteOutcome)> answer) {
    // The answer is wrapped in a shared_ptr so that the completion lambda and the failure path
    // below can both reach it after the move.
    auto shared = std::make_shared<std::function<void(digest::WriteOutcome)>>(std::move(answer));
    const bool started = digest::runAside<digest::WriteOutcome>(
        m_outbox, m_alive,
        [path = std::move(path), text = std::move(text), about = std::move(about),
         stop = m_stop.get_token()] {
            return digest::writeIfUnchanged(path, text, about.path, about.stamp, stop);
        },
        [shared](digest::WriteOutcome outcome) { (*shared)(outcome); });
    // When runAside does not start the work, the caller still gets an answer, Failed, right here
    // on the calling thread.
    if (!started) (*shared)(digest::WriteOutcome::Failed);
}

}  // namespace parvola::shell
