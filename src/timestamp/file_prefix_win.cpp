#include <windows.h>

#include <algorithm>

#include "digest/long_path.hpp"
#include "timestamp/file_prefix.hpp"

namespace parvola::timestamp::detail {

// Opened through the "\\?\" form, as the digest opens its files: a token or CA file chosen in
// a folder deeper than MAX_PATH is as readable as the file it vouches for.
std::expected<std::vector<std::byte>, FileReadFailure> readFilePrefix(
    const std::filesystem::path& path, std::size_t count) {
    const std::wstring full = digest::extendedLengthPath(path.native());
    HANDLE file = CreateFileW(full.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::unexpected(FileReadFailure::cannotOpen);
    std::vector<std::byte> bytes(count);
    std::size_t filled = 0;
    bool failed = false;
    while (filled < count) {
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(count - filled, 1u << 20));
        DWORD got = 0;
        if (!ReadFile(file, bytes.data() + filled, chunk, &got, nullptr)) {
            failed = true;
            break;
        }
        if (got == 0) break;
        filled += got;
    }
    CloseHandle(file);
    if (failed) return std::unexpected(FileReadFailure::cannotRead);
    bytes.resize(filled);
    return bytes;
}

}  // namespace parvola::timestamp::detail
