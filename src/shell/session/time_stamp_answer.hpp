#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "shell/session/protocol_messages.hpp"
#include "timestamp/time_stamp_token.hpp"

namespace parvola::shell {

// The page's answer for a token checked against the run's digests: "checked" with every verdict
// and the token's facts, or "refused" with why.
protocol::CheckTimeStamp::Result timeStampAnswer(
    const std::expected<timestamp::TokenCheck, timestamp::TokenRefusal>& check);

}  // namespace parvola::shell
