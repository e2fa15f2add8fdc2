#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>

#include "digest/window_outbox.hpp"
#include "timestamp/time_stamp_token.hpp"

namespace parvola::shell {

// Reads and checks the time-stamp tokens the user picks, each on a thread of its own, so that a
// token on a dead share never holds up the window. Every member function is called on the
// window's thread.
class TimeStampChecker {
public:
    using Result = std::expected<timestamp::TokenCheck, timestamp::TokenRefusal>;

    explicit TimeStampChecker(digest::WindowOutbox::PostFn postToWindowThread);
    // Answers still to come are not called; a read that hangs is left to end by itself.
    ~TimeStampChecker();
    TimeStampChecker(const TimeStampChecker&) = delete;
    TimeStampChecker& operator=(const TimeStampChecker&) = delete;

    // Checks the token at path against digests and trust, and calls answer on the window's thread
    // with the result; with nothing at once when no thread can be had.
    void check(std::filesystem::path path, timestamp::FileDigests digests,
               timestamp::TrustStore trust, std::function<void(std::optional<Result>)> answer);

private:
    std::shared_ptr<digest::WindowOutbox> m_outbox;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

}  // namespace parvola::shell
