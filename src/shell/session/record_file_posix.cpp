/*
 * Writes the text through a truncating binary ofstream; a failed open, write or close each leaves
 * fail() set.
 */
#include <fstream>

#include "shell/session/record_file.hpp"

namespace parvola::shell {

bool writeWholeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    return !out.fail();
}

}  // namespace parvola::shell
