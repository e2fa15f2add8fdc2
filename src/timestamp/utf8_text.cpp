/*
 * Copies text through unchanged wherever it is well-formed UTF-8 and puts U+FFFD in place of each
 * byte that cannot start a well-formed sequence. sequenceLength reads the lead byte to find the
 * length and the allowed range of the second byte, then checks the rest as continuation bytes.
 * validUtf8 steps by that length, or by one byte when it is 0.
 */
#include "timestamp/utf8_text.hpp"

#include <cstdint>

namespace parvola::timestamp {
namespace {

// The length of the well-formed sequence at the start of text, or 0 (RFC 3629: no overlong
// forms, no surrogates, nothing past U+10FFFF).
std::size_t sequenceLength(std::string_view text) {
    // The cast to uint8_t keeps the comparisons with 0x80 and above correct whether char is signed
    // or not.
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    // Only the second byte's range is narrowed: for E0, ED, F0 and F4 this rejects overlong forms,
    // surrogates and code points past U+10FFFF; ED A0 80 fails because A0 is above 9F.
    std::uint8_t low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead == 0xE0)
        length = 3, low = 0xA0;
    else if (lead == 0xED)
        length = 3, high = 0x9F;
    else if (lead >= 0xE1 && lead <= 0xEF)
        length = 3;
    else if (lead == 0xF0)
        length = 4, low = 0x90;
    else if (lead == 0xF4)
        length = 4, high = 0x8F;
    else if (lead >= 0xF1 && lead <= 0xF3)
        length = 4;
    else
        return 0;
    // A sequence cut off by the end of text counts as ill-formed, and this check keeps every
    // byte(i) below inside text.
    if (text.size() < length) return 0;
    if (byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    return length;
}

}  // namespace

std::string validUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const std::size_t length = sequenceLength(text);
        if (length == 0) {
            // Only the one rejected byte is dropped, so E6 96 z gives two replacements, one for E6
            // and one for 96, and then z.
            out += "\xEF\xBF\xBD";
            text.remove_prefix(1);
        } else {
            out.append(text.substr(0, length));
            text.remove_prefix(length);
        }
    }
    return out;
}

}  // namespace parvola::timestamp
