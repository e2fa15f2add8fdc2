#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "core/error.hpp"
#include "timestamp/time_stamp_token.hpp"

namespace parvola::timestamp {

// A DER TimeStampReq (.tsq) for a digest the run made: version 1, the imprint in algorithm
// (SHA-256 or SM3), a random 64-bit nonce, and certReq set so that the reply carries the TSA's
// certificate, which the check needs. Any other algorithm, or a digest of the wrong size, fails.
std::expected<std::vector<std::uint8_t>, Error> makeRequest(ImprintAlgorithm algorithm,
                                                            std::span<const std::uint8_t> digest);

}  // namespace parvola::timestamp
