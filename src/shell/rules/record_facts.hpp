#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace parvola::shell {

// What a finished run found of its file: a record saved about that file says exactly this.
struct RecordFacts {
    std::string name;        // the file's name as the card lists it (UTF-8)
    std::uint64_t size = 0;  // bytes
    std::int64_t modifiedNs = 0;
    std::string sha256;              // "0x" and 64 lowercase hex digits
    std::optional<std::string> sm3;  // the same form; none when the run made none
};

// Whether text is a record in the page's format (page/src/record.js) of exactly these facts:
// every line of the format in its order and nothing else, with the name, size, modification time
// and digests the run's own. The lines that are the page's to say (when the digest was made, the
// program's version, a checked token's comments) are held to their form only. The error names the
// first line that is not as it must be.
std::expected<void, std::string> checkRecordText(std::string_view text, const RecordFacts& facts);

}  // namespace parvola::shell
