#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "timestamp/time_stamp_token.hpp"

namespace parvola::shell {

// The page's answer for a token checked against the card's digests: {outcome: "checked", token}
// with every verdict as a word and the token's facts, or {outcome: "refused", refusal}.
nlohmann::json timeStampAnswer(
    const std::expected<timestamp::TokenCheck, timestamp::TokenRefusal>& check);

// The 32 bytes of a digest as the card shows it ("0x" and 64 lowercase hex digits).
std::optional<std::array<std::uint8_t, 32>> digestBytes(std::string_view text);

}  // namespace parvola::shell
