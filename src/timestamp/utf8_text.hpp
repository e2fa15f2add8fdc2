#pragma once

#include <string>
#include <string_view>

namespace parvola::timestamp {

// text with every byte that does not begin a well-formed UTF-8 sequence replaced by U+FFFD: names
// in certificates may hold any bytes, and what the page is sent must be UTF-8.
std::string validUtf8(std::string_view text);

}  // namespace parvola::timestamp
