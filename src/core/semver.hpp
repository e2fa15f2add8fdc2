#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace parvola {

// A semantic version (SemVer 2.0). Parsing rejects malformed text rather than guessing.
struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string preRelease;     // dot-separated identifiers without the leading "-", or empty
    std::string buildMetadata;  // dot-separated identifiers without the leading "+", or empty

    friend bool operator==(const SemVer&, const SemVer&) = default;
};

std::expected<SemVer, Error> parseSemVer(std::string_view text);

}  // namespace parvola
