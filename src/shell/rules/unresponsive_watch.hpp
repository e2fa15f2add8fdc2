#pragma once

#include <cstdint>
#include <optional>

namespace parvola::shell {

// Reports of an unresponsive render process no further apart than this belong to one stretch of
// it. Microsoft documents the report as repeated while the process stays busy "for example, every
// 15 seconds", so the cadence is the runtime's to choose: this takes reports up to 20 s apart with
// a few seconds more for a late one on a loaded machine, and stays under twice 15 s, so that one
// missing report, a moment when the page answered, ends the stretch.
inline constexpr std::int64_t kUnresponsiveRepeatMs = 25'000;
// A stretch that has lasted this long persists, and only then is the page reloaded. A busy system
// (a virus scan, a machine short of memory) stalls a page for seconds; a reload cancels the run
// and loses the agreement's tick and the fingerprint shown, so it waits for a hang that is plain.
inline constexpr std::int64_t kUnresponsivePersistsMs = 30'000;

// Decides when reports that the page's render process does not answer have persisted. Times are
// milliseconds on any clock that does not go back.
class UnresponsiveWatch {
public:
    // One report; true when the stretch it belongs to has persisted. The stretch then starts
    // over, so the next true comes only after as long again.
    bool reported(std::int64_t nowMs);
    // A page loaded, or the process was replaced: what was reported before says nothing now.
    void reset();

private:
    std::optional<std::int64_t> m_first;  // the first report of the current stretch
    std::int64_t m_last = 0;
};

}  // namespace parvola::shell
