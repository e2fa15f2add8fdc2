#pragma once

#include <chrono>
#include <filesystem>
#include <stop_token>
#include <string_view>

#include "digest/file_source.hpp"

namespace parvola::digest {

// How long copy, compare and save wait on a file system that does not answer before they say so.
inline constexpr std::chrono::milliseconds kCheckPatience{3000};
inline constexpr std::chrono::milliseconds kWritePatience{5000};

enum class FileCheck {
    Same,       // the path still names the very file with that stamp
    Changed,    // another file, or this one changed
    Gone,       // nothing at the path
    NoAnswer,   // the file system did not answer within kCheckPatience
    Cancelled,  // stop was requested first
};

// Looks at what path names now against stamp, giving up after kCheckPatience or on stop. Where
// the look can hang for good it runs outside this program's threads (the opener on POSIX).
FileCheck checkStamp(const std::filesystem::path& path, const FileStamp& stamp,
                     const std::stop_token& stop);

enum class WriteOutcome {
    Written,
    Changed,   // path no longer names the file with that stamp: nothing was written
    Failed,    // nothing was written (a full disk, no permission, ...)
    NoAnswer,  // the file system did not answer within kWritePatience; nothing may be there
    Cancelled,
};

// Writes text as the whole of target, or nothing (a new file beside it, then renamed over it),
// and only while about still names the file with stamp, checked right before the write.
WriteOutcome writeIfUnchanged(const std::filesystem::path& target, std::string_view text,
                              const std::filesystem::path& about, const FileStamp& stamp,
                              const std::stop_token& stop);

}  // namespace parvola::digest
