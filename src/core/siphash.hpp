#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace parvola {

// The two 64-bit words of SipHash's 128-bit output form; h1 is finished before the 0xdd step.
struct SipHash128 {
    std::uint64_t h1 = 0;
    std::uint64_t h2 = 0;
};

// SipHash-c-d with 128-bit output over message under the key (k0, k1). The round counts are
// parameters so that the published 2-4 vectors exercise the same code as the 1-3 table hash.
SipHash128 sipHash128(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> message,
                      int compressionRounds, int finalizationRounds);

// SipHash-1-3, 128-bit output, over the bytes of text: the hash of the asset table.
SipHash128 sipHash13x128(std::uint64_t k0, std::uint64_t k1, std::string_view text);

}  // namespace parvola
