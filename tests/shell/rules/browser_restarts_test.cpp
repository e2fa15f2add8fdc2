#include "shell/rules/browser_restarts.hpp"

#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace parvola::shell {
namespace {

// Each case is a run written as steps: M a web view made, L its page loaded, C the host's own
// close, and a report of the browser process's exit, f (failed) or n (normal), followed by what
// it must lead to: R restart, I ignore, G give up.
TEST(BrowserRestarts, AnswersEachExitOnceUntilTheExitsRepeatTooSoonOrTooOften) {
    const struct {
        const char* name;
        const char* run;
    } cases[] = {
        {"an exit before the first page loaded", "M fG"},
        {"an exit after the page loaded", "M L fR"},
        {"the second report of one exit, before the new view is made", "M L fR fI"},
        {"each new view's page loads before the next exit", "M L fR fI M L fR M L fR fI"},
        {"an exit before the new view's page loaded", "M L fR M fG"},
        {"a fourth exit in the run", "M L fR M L fR M L fR M L fG"},
        {"pages that load again and again count once", "M L L L fR M L L fR"},
        {"a report after the run was given up", "M fG fI"},
        {"a normal exit restarts nothing", "M L nI nI"},
        {"a normal exit leaves the next failed one its restart", "M L nI fR"},
        {"after the host's own close nothing restarts", "M L C fI nI"},
        {"a close while a restart is under way", "M L fR C M L fI"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        BrowserRestarts restarts;
        std::istringstream steps(each.run);
        std::string step;
        while (steps >> step) {
            switch (step[0]) {
                case 'M':
                    restarts.viewMade();
                    break;
                case 'L':
                    restarts.pageLoaded();
                    break;
                case 'C':
                    restarts.closing();
                    break;
                default: {
                    const auto expected = step[1] == 'R'   ? BrowserExitAction::Restart
                                          : step[1] == 'G' ? BrowserExitAction::GiveUp
                                                           : BrowserExitAction::Ignore;
                    const auto exit = step[0] == 'f' ? BrowserExit::Failed : BrowserExit::Normal;
                    EXPECT_EQ(restarts.exited(exit), expected) << "step " << step;
                }
            }
        }
    }
}

}  // namespace
}  // namespace parvola::shell
