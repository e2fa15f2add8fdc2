#include "shell/rules/browser_restarts.hpp"

#include <string>

#include <gtest/gtest.h>

namespace parvola::shell {
namespace {

// Each case is a run written as letters: L a page that loaded, R an exit that makes a new view,
// G one that ends the run.
TEST(BrowserRestarts, MakesANewViewUntilTheExitsRepeatTooSoonOrTooOften) {
    const struct {
        const char* name;
        std::string run;
    } cases[] = {
        {"an exit before the first page loaded", "G"},
        {"an exit after the page loaded", "LR"},
        {"each new view's page loads before the next exit", "LRLRLR"},
        {"an exit before the new view's page loaded", "LRG"},
        {"a fourth exit in the run", "LRLRLRLG"},
        {"pages that load again and again count once", "LLLRLLR"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        BrowserRestarts restarts;
        for (std::size_t i = 0; i < each.run.size(); ++i) {
            if (each.run[i] == 'L') {
                restarts.pageLoaded();
                continue;
            }
            EXPECT_EQ(restarts.exited(), each.run[i] == 'R') << "step " << i;
        }
    }
}

}  // namespace
}  // namespace parvola::shell
