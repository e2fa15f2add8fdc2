/*
 * Computes the 128-bit SipHash of a byte message under the key (k0, k1), with the compression and
 * finalization round counts chosen by the caller; sipHash13x128 uses one and three rounds over a
 * string's bytes. SipState holds the four-word state, compress mixes in one little-endian 64-bit
 * word, and fold XORs the state into one output word.
 */
#include "core/siphash.hpp"

#include <bit>

namespace parvola {
namespace {

struct SipState {
    std::uint64_t v0, v1, v2, v3;

    void round() {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }

    void rounds(int count) {
        for (int i = 0; i < count; ++i) round();
    }

    // The word enters v3 before the rounds and v0 after them.
    void compress(std::uint64_t word, int count) {
        v3 ^= word;
        rounds(count);
        v0 ^= word;
    }

    std::uint64_t fold() const { return v0 ^ v1 ^ v2 ^ v3; }
};

std::uint64_t loadLittleEndian(const std::uint8_t* bytes, std::size_t count) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < count; ++i) word |= std::uint64_t{bytes[i]} << (8 * i);
    return word;
}

}  // namespace

SipHash128 sipHash128(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> message,
                      int compressionRounds, int finalizationRounds) {
    SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL ^ 0xee,
               k0 ^ 0x6c7967656e657261ULL, k1 ^ 0x7465646279746573ULL};

    // Full 8-byte words are mixed first. The 0 to 7 leftover bytes form the last word with the
    // message length in its top byte: 11 bytes give bytes 8 to 10 plus 11 << 56. Lengths above 255
    // keep only their low eight bits.
    const std::size_t whole = message.size() / 8 * 8;
    for (std::size_t i = 0; i < whole; i += 8) {
        s.compress(loadLittleEndian(message.data() + i, 8), compressionRounds);
    }
    const std::uint64_t last = (std::uint64_t{message.size()} << 56) |
                               loadLittleEndian(message.data() + whole, message.size() - whole);
    s.compress(last, compressionRounds);

    SipHash128 out;
    s.v2 ^= 0xee;
    s.rounds(finalizationRounds);
    out.h1 = s.fold();
    s.v1 ^= 0xdd;
    s.rounds(finalizationRounds);
    out.h2 = s.fold();
    return out;
}

SipHash128 sipHash13x128(std::uint64_t k0, std::uint64_t k1, std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    return sipHash128(k0, k1, {bytes, text.size()}, 1, 3);
}

}  // namespace parvola
