#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace parvola::shell {

// A process that fails again within this many milliseconds of the reload that followed the last
// failure is given up on: it would only reload forever.
inline constexpr std::int64_t kRecoveryWindowMs = 10'000;

// One failure of the process that renders the page, in the backend's words.
struct RenderProcessFailure {
    std::string_view process;  // how the backend names it: "web process", "render process"
    std::string_view what;     // what happened to it: "crashed", "exited", "hung"
    // Gone: the process ended. Unresponsive: it still runs and may answer yet.
    enum class State { Gone, Unresponsive } state = State::Gone;
};

// What the backend does about a failure, and the line it reports: for Reload the notice for the
// standard error stream, for GiveUp the error that ends the run, for Wait nothing.
struct RenderProcessDecision {
    enum class Action { Reload, Wait, GiveUp } action = Action::Wait;
    std::string message;

    bool operator==(const RenderProcessDecision&) const = default;
};

// Decides what a render-process failure leads to: before any page reported that it loaded, the
// start failed; after it, the page starts over once; a second failure inside the recovery window
// ends the run. It only decides: the backend reloads, waits or fails, and tells it of every page
// that loaded. Times are milliseconds on any clock that does not go back.
class RenderProcessRecovery {
public:
    void pageLoaded() { m_pageLoaded = true; }
    RenderProcessDecision failed(const RenderProcessFailure& failure, std::int64_t nowMs);

private:
    bool m_pageLoaded = false;
    std::optional<std::int64_t> m_lastReload;
};

}  // namespace parvola::shell
