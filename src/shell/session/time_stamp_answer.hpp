#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "shell/session/protocol_messages.hpp"
#include "timestamp/time_stamp_token.hpp"

namespace parvola::shell {

// The page's answer for a token checked against the card's digests: "checked" with every verdict
// and the token's facts, or "refused" with why.
protocol::CheckTimeStamp::Result timeStampAnswer(
    const std::expected<timestamp::TokenCheck, timestamp::TokenRefusal>& check);

// The 32 bytes of a digest as the card shows it ("0x" and 64 lowercase hex digits).
std::optional<std::array<std::uint8_t, 32>> digestBytes(std::string_view text);

}  // namespace parvola::shell
