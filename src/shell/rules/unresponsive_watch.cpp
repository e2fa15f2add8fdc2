/*
 * Groups unresponsiveness reports into stretches and tells when one has persisted.
 */
#include "shell/rules/unresponsive_watch.hpp"

namespace parvola::shell {

bool UnresponsiveWatch::reported(std::int64_t nowMs) {
    // A gap longer than the repeat interval begins a new stretch.
    if (!m_first || nowMs - m_last > kUnresponsiveRepeatMs) m_first = nowMs;
    m_last = nowMs;
    if (nowMs - *m_first < kUnresponsivePersistsMs) return false;
    m_first.reset();
    return true;
}

void UnresponsiveWatch::reset() { m_first.reset(); }

}  // namespace parvola::shell
