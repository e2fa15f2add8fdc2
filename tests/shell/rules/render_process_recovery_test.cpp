/*
 * Drives RenderProcessRecovery through scripted runs of page loads and failures and checks each
 * decision. The cases expect the following. A failure before any load gives up, except that an
 * unresponsive one only waits. After a load, either state reloads. A second failure gives up when
 * it comes before the reloaded page loads, or less than 10,000 ms after the latest reload. The
 * message is built from the process name and the verb the backend gave.
 */
#include "shell/rules/render_process_recovery.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace parvola::shell {
namespace {

using Action = RenderProcessDecision::Action;
using State = RenderProcessFailure::State;

// One step of a run: a page that reports it loaded, or a failure at a time.
struct Step {
    // Loaded steps use only kind. Failed steps use every field.
    enum class Kind { Loaded, Failed } kind;
    std::int64_t at = 0;
    State state = State::Gone;
    // The decision expected for a Failed step: an action and its message, which stays empty for
    // Wait.
    RenderProcessDecision expected{};
};

// Aggregate initialisation leaves at, state and expected at their defaults, which the loop never
// reads for a load.
Step loaded() { return {Step::Kind::Loaded}; }
Step failure(std::int64_t at, State state, Action action, std::string message = {}) {
    // The message is moved into the expected decision, so each case states the exact wording.
    return {Step::Kind::Failed, at, state, {action, std::move(message)}};
}

struct Case {
    const char* name;
    std::vector<Step> steps;
};

TEST(RenderProcessRecovery, DecidesEachFailureByPageStateAndTime) {
    // The window cases reload at 20,000 ms. A failure at 29,999 gives up and one at 30,000
    // reloads, so the window is 10,000 ms with its end excluded. A reload at 35,000 then puts
    // 40,000 inside a new window, which shows the window restarts at each reload.
    const std::vector<Case> cases = {
        {"gone before the page loaded",
         {failure(500, State::Gone, Action::GiveUp,
                  "the web process crashed before the page loaded")}},
        {"unresponsive before the page loaded waits, gone then gives up",
         {failure(500, State::Unresponsive, Action::Wait),
          failure(900, State::Gone, Action::GiveUp,
                  "the web process crashed before the page loaded")}},
        {"after the page loaded",
         {loaded(), failure(20'000, State::Gone, Action::Reload,
                            "the web process crashed; reloading the page")}},
        {"unresponsive after the page loaded also reloads",
         {loaded(), failure(20'000, State::Unresponsive, Action::Reload,
                            "the web process crashed; reloading the page")}},
        {"second failure before the reloaded page loaded",
         {loaded(),
          failure(20'000, State::Gone, Action::Reload,
                  "the web process crashed; reloading the page"),
          failure(21'000, State::Gone, Action::GiveUp,
                  "the web process crashed before the page loaded")}},
        {"second failure inside the window",
         {loaded(),
          failure(20'000, State::Gone, Action::Reload,
                  "the web process crashed; reloading the page"),
          loaded(),
          failure(29'999, State::Gone, Action::GiveUp,
                  "the web process crashed again right after a reload")}},
        {"second failure at the window's end",
         {loaded(),
          failure(20'000, State::Gone, Action::Reload,
                  "the web process crashed; reloading the page"),
          loaded(),
          failure(30'000, State::Gone, Action::Reload,
                  "the web process crashed; reloading the page")}},
        {"the window runs from the latest reload",
         {loaded(),
          failure(20'000, State::Gone, Action::Reload,
                  "the web process crashed; reloading the page"),
          loaded(),
          failure(35'000, State::Gone, Action::Reload,
                  "the web process crashed; reloading the page"),
          loaded(),
          failure(40'000, State::Gone, Action::GiveUp,
                  "the web process crashed again right after a reload")}},
        {"a failure at time zero counts as a reload",
         {loaded(),
          failure(0, State::Gone, Action::Reload, "the web process crashed; reloading the page"),
          loaded(),
          failure(5'000, State::Gone, Action::GiveUp,
                  "the web process crashed again right after a reload")}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        // A fresh recovery per case, so no case inherits another's loads or reload time.
        RenderProcessRecovery recovery;
        for (std::size_t i = 0; i < each.steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i));
            const Step& step = each.steps[i];
            // A load step only tells the recovery the page loaded. It produces no decision to
            // compare.
            if (step.kind == Step::Kind::Loaded) {
                recovery.pageLoaded();
                continue;
            }
            // Every case names the process web process with the verb crashed. Only the state and
            // the time vary.
            EXPECT_EQ(recovery.failed({"web process", "crashed", step.state}, step.at),
                      step.expected);
        }
    }
}

// The second failure, at time 2, follows a reload at time 1 and a load. It falls inside the window
// and gives up, and its message uses the backend's own verb.
TEST(RenderProcessRecovery, NamesTheProcessAndWhatHappenedAsTheBackendSaysIt) {
    RenderProcessRecovery recovery;
    recovery.pageLoaded();
    EXPECT_EQ(recovery.failed({"render process", "hung", State::Unresponsive}, 1).message,
              "the render process hung; reloading the page");
    recovery.pageLoaded();
    EXPECT_EQ(recovery.failed({"render process", "exited", State::Gone}, 2).message,
              "the render process exited again right after a reload");
}

}  // namespace
}  // namespace parvola::shell
