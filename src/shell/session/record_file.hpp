#pragma once

#include <filesystem>
#include <string>

namespace parvola::shell {

// Writes text as the whole of the file at path, which is made or emptied first; false when any
// of it could not be written.
bool writeWholeFile(const std::filesystem::path& path, const std::string& text);

}  // namespace parvola::shell
