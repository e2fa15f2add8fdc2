#include "shell/rules/render_process_recovery.hpp"

namespace parvola::shell {

RenderProcessDecision RenderProcessRecovery::failed(const RenderProcessFailure& failure,
                                                    std::int64_t nowMs) {
    using Action = RenderProcessDecision::Action;
    const std::string subject =
        "the " + std::string(failure.process) + " " + std::string(failure.what);
    const bool gone = failure.state == RenderProcessFailure::State::Gone;
    if (!m_pageLoaded) {
        // A page that is slow to start may still answer; only a process that is gone ends it.
        if (!gone) return {Action::Wait, {}};
        return {Action::GiveUp, subject + " before the page loaded"};
    }
    if (m_lastReload && nowMs - *m_lastReload < kRecoveryWindowMs) {
        return {Action::GiveUp, subject + " again right after a reload"};
    }
    m_lastReload = nowMs;
    m_pageLoaded = false;
    return {Action::Reload, subject + "; reloading the page"};
}

}  // namespace parvola::shell
