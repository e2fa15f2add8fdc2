#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace parvola {

// "/" + the non-empty, non-"." segments joined with "/" ("\" also separates; ".." stays).
// A leading drive designator such as "C:" stays in front, so such a key matches no entry.
std::string canonicalAssetPath(std::string_view path);

// The bytes read as UTF-8, each invalid sequence (its maximal valid prefix) replaced by U+FFFD.
std::string repairUtf8(std::span<const std::uint8_t> bytes);
std::string repairUtf8(std::string_view bytes);

}  // namespace parvola
