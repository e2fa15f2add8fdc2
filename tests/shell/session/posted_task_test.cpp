#include "shell/session/posted_task.hpp"

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace parvola::shell {
namespace {

// A task that throws ends there, on a line that names its failure; the next task still runs.
TEST(PostedTask, ReportsWhatATaskThrowsAndGoesOn) {
    int ran = 0;
    testing::internal::CaptureStderr();
    runPostedTask([] { throw std::runtime_error("the page is gone"); });
    runPostedTask([] { throw 7; });
    runPostedTask([&ran] { ++ran; });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(err,
              "a task on the window's thread failed: the page is gone\n"
              "a task on the window's thread failed\n");
}

}  // namespace
}  // namespace parvola::shell
