/*
 * Reads at most count bytes from the start of a file with a binary ifstream, and returns fewer
 * when the file ends first.
 */
#include <fstream>

#include "timestamp/file_prefix.hpp"

namespace parvola::timestamp::detail {

std::expected<std::vector<std::byte>, FileReadFailure> readFilePrefix(
    const std::filesystem::path& path, std::size_t count) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::unexpected(FileReadFailure::cannotOpen);
    std::vector<std::byte> bytes(count);
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A short read at end of file sets only eofbit and failbit, so only badbit is an error; gcount
    // then trims the buffer to the bytes read.
    if (file.bad()) return std::unexpected(FileReadFailure::cannotRead);
    bytes.resize(static_cast<std::size_t>(file.gcount()));
    return bytes;
}

}  // namespace parvola::timestamp::detail
