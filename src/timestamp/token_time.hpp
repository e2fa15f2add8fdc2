#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace parvola::timestamp {

struct TokenTime {
    std::int64_t unixSeconds = 0;
    std::string utc;    // 2026-12-17T19:42:57.25Z
    std::string local;  // 2026-12-18T03:42:57.25+08:00
};

// Reads a GeneralizedTime as DER gives it (YYYYMMDDHHMMSS, an optional fraction, "Z") and writes
// it in ISO 8601 in UTC and in this computer's time zone, the fraction kept as it was.
std::expected<TokenTime, std::string> readGeneralizedTime(std::string_view text);

}  // namespace parvola::timestamp
