#include <windows.h>

#include <algorithm>

#include "digest/long_path.hpp"
#include "shell/session/record_file.hpp"

namespace parvola::shell {

// The file is opened through the "\\?\" form, as the digest opens the files it reads: a folder
// the save dialog offers may lie deeper than MAX_PATH, and the C runtime's own open stops there.
bool writeWholeFile(const std::filesystem::path& path, const std::string& text) {
    const std::wstring full = digest::extendedLengthPath(path.native());
    HANDLE file = CreateFileW(full.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool whole = true;
    for (std::size_t at = 0; whole && at < text.size();) {
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - at, 1u << 30));
        DWORD written = 0;
        whole = WriteFile(file, text.data() + at, chunk, &written, nullptr) && written == chunk;
        at += written;
    }
    return CloseHandle(file) && whole;
}

}  // namespace parvola::shell
