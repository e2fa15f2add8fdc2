#include <windows.h>

#include <fstream>
#include <system_error>

#include "digest/file_checks.hpp"

namespace parvola::digest {

// Windows has no opener process: these run on the caller's thread, which the caller keeps off
// the window's thread.
FileCheck checkStamp(const std::filesystem::path& path, const FileStamp& stamp,
                     const std::stop_token& stop) {
    const auto now = stampOf(path);
    if (stop.stop_requested()) return FileCheck::Cancelled;
    if (!now)
        return now.error().failure == DigestFailure::Missing ? FileCheck::Gone : FileCheck::Changed;
    return *now == stamp ? FileCheck::Same : FileCheck::Changed;
}

WriteOutcome writeIfUnchanged(const std::filesystem::path& target, std::string_view text,
                              const std::filesystem::path& about, const FileStamp& stamp,
                              const std::stop_token& stop) {
    if (checkStamp(about, stamp, stop) != FileCheck::Same) return WriteOutcome::Changed;
    auto temporary = target;
    temporary.replace_filename(L".parvola-record-" + std::to_wstring(GetCurrentProcessId()) +
                               L".part");
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.close();
        if (out.fail()) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return WriteOutcome::Failed;
        }
    }
    if (!MoveFileExW(temporary.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return WriteOutcome::Failed;
    }
    return WriteOutcome::Written;
}

}  // namespace parvola::digest
