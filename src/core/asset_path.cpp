/*
 * Turns request paths into table keys and byte strings into valid UTF-8. canonicalAssetPath splits
 * on either slash, drops empty and "." segments and rejoins them under one leading "/", keeping a
 * drive prefix in front. repairUtf8 walks the bytes with sequenceLength, copying each valid
 * sequence and writing one U+FFFD for each maximal invalid prefix before resuming after it.
 */
#include "core/asset_path.hpp"

#include <vector>

namespace parvola {
namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Length of the valid UTF-8 sequence at bytes[0], or the length of its longest valid prefix
// as a negative number (at least one byte) when it is invalid.
int sequenceLength(std::span<const std::uint8_t> bytes) {
    const std::uint8_t lead = bytes[0];
    if (lead < 0x80) return 1;
    int need = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xbf;
    // Leads C0 and C1 would only start overlong two-byte forms, so they join F5 and above and
    // stray continuation bytes at return -1.
    if (lead >= 0xc2 && lead <= 0xdf) {
        need = 1;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        need = 2;
        // Only the second byte's range is tightened; it resets after the first continuation, e.g.
        // E0 80 is overlong and returns -1.
        if (lead == 0xe0) low = 0xa0;
        if (lead == 0xed) high = 0x9f;  // no UTF-16 surrogates
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        need = 3;
        if (lead == 0xf0) low = 0x90;
        if (lead == 0xf4) high = 0x8f;  // nothing above U+10FFFF
    } else {
        return -1;
    }
    for (int i = 1; i <= need; ++i) {
        // A failure at byte i returns -i, covering the lead and the i-1 valid continuations, e.g.
        // E2 82 41 returns -2, so E2 82 become one U+FFFD and 41 is read next.
        if (static_cast<std::size_t>(i) >= bytes.size()) return -i;
        const std::uint8_t next = bytes[static_cast<std::size_t>(i)];
        if (next < low || next > high) return -i;
        low = 0x80;
        high = 0xbf;
    }
    return need + 1;
}

}  // namespace

std::string canonicalAssetPath(std::string_view path) {
    std::string drive;
    // Only a letter followed by a colon counts, and only at the very start.
    if (path.size() >= 2 && isAsciiLetter(path[0]) && path[1] == ':') {
        drive = path.substr(0, 2);
        path.remove_prefix(2);
    }
    std::vector<std::string_view> segments;
    std::size_t start = 0;
    // The <= reads the segment after the last separator; start then passes size and ends the loop,
    // e.g. "a\./b/" gives segments a and b, hence "/a/b".
    while (start <= path.size()) {
        std::size_t end = start;
        while (end < path.size() && !isSeparator(path[end])) ++end;
        const std::string_view segment = path.substr(start, end - start);
        if (!segment.empty() && segment != ".") segments.push_back(segment);
        start = end + 1;
    }
    std::string key = drive;
    // An empty path or one of only separators and dots gives "/", or "C:/" with a drive.
    if (segments.empty()) return key + "/";
    for (const std::string_view segment : segments) {
        key += '/';
        key += segment;
    }
    return key;
}

std::string repairUtf8(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const int length = sequenceLength(bytes.subspan(i));
        if (length > 0) {
            out.append(reinterpret_cast<const char*>(bytes.data() + i),
                       static_cast<std::size_t>(length));
            i += static_cast<std::size_t>(length);
        } else {
            out += "\xEF\xBF\xBD";
            i += static_cast<std::size_t>(-length);
        }
    }
    return out;
}

std::string repairUtf8(std::string_view bytes) {
    return repairUtf8(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace parvola
