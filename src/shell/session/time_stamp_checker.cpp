/*
 * Hands each token check to runAside, which runs checkTokenFile on a thread of its own and returns
 * the result through the shared outbox to the window's thread. The outbox and m_alive are passed
 * to every run; the destructor drops m_alive before closing the outbox.
 */
#include "shell/session/time_stamp_checker.hpp"

#include <utility>

namespace parvola::shell {

TimeStampChecker::TimeStampChecker(digest::WindowOutbox::PostFn postToWindowThread)
    : m_outbox(std::make_shared<digest::WindowOutbox>(std::move(postToWindowThread))) {}

TimeStampChecker::~TimeStampChecker() {
    m_alive.reset();
    // Released at the end of this scope, on the window's thread, once no reader can call it.
    const auto post = m_outbox->close();
}

void TimeStampChecker::check(std::filesystem::path path, timestamp::FileDigests digests,
                             timestamp::TrustStore trust,
                             std::function<void(std::optional<Result>)> answer) {
    // Shared so that both the delivery lambda and the failure path below can reach answer after
    // the handoff.
    auto shared = std::make_shared<std::function<void(std::optional<Result>)>>(std::move(answer));
    const bool started = digest::runAside<std::optional<Result>>(
        m_outbox, m_alive,
        [path = std::move(path), digests, trust = std::move(trust)] {
            return std::optional<Result>(timestamp::checkTokenFile(path, digests, trust));
        },
        [shared](std::optional<Result> result) { (*shared)(std::move(result)); });
    // runAside could not start a thread, so the caller hears at once, with nullopt, on this
    // thread.
    if (!started) (*shared)(std::nullopt);
}

}  // namespace parvola::shell
