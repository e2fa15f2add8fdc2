#include <windows.h>

#include <atomic>
#include <string>

#include "digest/file_checks.hpp"
#include "digest/long_path.hpp"

namespace parvola::digest {
namespace {

// Tells apart the temporary files of saves that overlap, one of them perhaps still hung.
std::atomic<unsigned> g_saves{0};

// Writes text whole into a new file at path; false, with the file removed, when any of it could
// not be written.
bool writeNew(const std::wstring& path, std::string_view text) {
    HANDLE out = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return false;
    bool whole = true;
    for (std::string_view rest = text; whole && !rest.empty();) {
        const DWORD wanted = rest.size() > MAXDWORD ? MAXDWORD : static_cast<DWORD>(rest.size());
        DWORD written = 0;
        whole = WriteFile(out, rest.data(), wanted, &written, nullptr) && written > 0;
        rest.remove_prefix(written);
    }
    whole = whole && FlushFileBuffers(out);
    CloseHandle(out);
    if (!whole) DeleteFileW(path.c_str());
    return whole;
}

}  // namespace

// Windows has no opener process: these run on the caller's thread, which the caller keeps off
// the window's thread.
FileCheck checkStamp(const std::filesystem::path& path, const FileStamp& stamp,
                     const std::stop_token& stop) {
    const auto now = stampOf(path, stop);
    if (stop.stop_requested()) return FileCheck::Cancelled;
    if (!now) {
        return now.error().failure == DigestFailure::Missing ? FileCheck::Gone : FileCheck::Changed;
    }
    return *now == stamp ? FileCheck::Same : FileCheck::Changed;
}

WriteOutcome writeIfUnchanged(const std::filesystem::path& target, std::string_view text,
                              const std::filesystem::path& about, const FileStamp& stamp,
                              const std::stop_token& stop) {
    switch (checkStamp(about, stamp, stop)) {
        case FileCheck::Same:
            break;
        case FileCheck::Cancelled:
            return WriteOutcome::Cancelled;
        case FileCheck::NoAnswer:
            return WriteOutcome::NoAnswer;
        case FileCheck::Changed:
        case FileCheck::Gone:
            return WriteOutcome::Changed;
    }
    // The long form on both, so that a record beside a file deeper than MAX_PATH is written too.
    const std::wstring final = extendedLengthPath(target.native());
    auto temporary = target;
    temporary.replace_filename(L".parvola-record-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                               std::to_wstring(++g_saves) + L".part");
    const std::wstring part = extendedLengthPath(temporary.native());
    if (!writeNew(part, text)) return WriteOutcome::Failed;
    if (!MoveFileExW(part.c_str(), final.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileW(part.c_str());
        return WriteOutcome::Failed;
    }
    return WriteOutcome::Written;
}

}  // namespace parvola::digest
