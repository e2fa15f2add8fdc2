/*
 * Feeds UnresponsiveWatch timed hang reports and checks which calls to reported() answer true,
 * meaning the hang persists. The cases expect true once reports have run unbroken for 30,000 ms. A
 * gap of up to 25,000 ms between reports continues the stretch, and 25,001 ends it. After a true,
 * another 30,000 ms must pass, and reset, called when a page loads, starts the count over.
 */
#include "shell/rules/unresponsive_watch.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace parvola::shell {
namespace {

// One step: a report at a time and whether it should say the hang persists, or a loaded page.
struct Step {
    std::int64_t at;
    bool persists = false;
    bool loaded = false;
};
// The defaults make an ordinary report that expects false.
Step report(std::int64_t at, bool persists = false) { return {at, persists}; }
// at is unused for a load step, because the loop checks loaded first.
Step pageLoaded() { return {0, false, true}; }

TEST(UnresponsiveWatch, ReloadsOnlyAHangThatPersists) {
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"one report", {report(1'000)}},
        {"a busy spell of twenty seconds",
         {report(0), report(5'000), report(10'000), report(15'000), report(20'000)}},
        // The runtime's cadence is its own; Microsoft gives every 15 s as an example.
        {"reports every ten seconds for thirty",
         {report(0), report(10'000), report(20'000), report(30'000, true)}},
        {"reports every fifteen seconds: left alone at fifteen, reloaded at thirty",
         {report(0), report(15'000), report(30'000, true)}},
        {"reports every twenty seconds: reloaded once thirty have passed",
         {report(0), report(20'000), report(40'000, true)}},
        {"a late report, twenty-five seconds after the last, keeps the stretch",
         {report(0), report(25'000), report(50'000, true)}},
        {"after it persisted, as long again before the next",
         {report(0), report(15'000), report(30'000, true), report(45'000), report(60'000),
          report(75'000, true)}},
        {"a missing report at fifteen seconds is an answer in between",
         {report(0), report(15'000), report(45'000), report(60'000), report(75'000, true)}},
        {"a gap just past the repeat ends the stretch",
         {report(0), report(20'000), report(45'001), report(65'001), report(75'001, true)}},
        {"busy spells apart never add up",
         {report(0), report(20'000), report(46'000), report(66'000), report(92'000),
          report(112'000)}},
        {"a page that loaded starts over",
         {report(0), report(15'000), pageLoaded(), report(30'000), report(45'000),
          report(60'000, true)}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        // A new watch per case, so each case's stretch begins with its own first report.
        UnresponsiveWatch watch;
        for (const Step& step : each.steps) {
            if (step.loaded) {
                // After reset, a stretch counts from the next report. In the last case the report
                // at 30,000 starts it, and the one at 60,000 is the first to persist.
                watch.reset();
                continue;
            }
            // Every report is compared, so a true that comes too early fails just as a missing one
            // does.
            EXPECT_EQ(watch.reported(step.at), step.persists) << "report at " << step.at;
        }
    }
}

}  // namespace
}  // namespace parvola::shell
