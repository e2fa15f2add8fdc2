#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <vector>

namespace parvola::timestamp::detail {

enum class FileReadFailure { cannotOpen, cannotRead };

// The first count bytes of the file (all of it when it is shorter), so that a caller asking for
// one byte past its bound tells a file too large without reading the rest.
std::expected<std::vector<std::byte>, FileReadFailure> readFilePrefix(
    const std::filesystem::path& path, std::size_t count);

}  // namespace parvola::timestamp::detail
