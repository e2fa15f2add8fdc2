/*
 * Turns a digest into lowercase hex after "0x", high nibble first, so byte 0xa7 becomes "a7".
 */
#include "digest/hasher.hpp"

namespace parvola::digest {

std::string digestText(const Digest256& digest) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text = "0x";
    text.reserve(2 + digest.size() * 2);
    for (const auto byte : digest) {
        text.push_back(kHex[byte >> 4]);
        text.push_back(kHex[byte & 0xf]);
    }
    return text;
}

}  // namespace parvola::digest
