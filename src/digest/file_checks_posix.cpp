/*
 * Checks a path against a stored file stamp, and writes a file only while another path still names
 * that stamped file. Both go through the opener with a time limit. The opener's errno values map
 * onto FileCheck and WriteOutcome: cancellation gives Cancelled, ETIMEDOUT or EBUSY give NoAnswer,
 * and unlisted errors give Changed or Failed.
 */
#include <cerrno>

#include "digest/file_checks.hpp"
#include "digest/opener.hpp"

namespace parvola::digest {
namespace {

// Gives one nanosecond count, so 2 s and 5 ns become 2'000'000'005.
std::int64_t nanoseconds(const struct timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

}  // namespace

FileCheck checkStamp(const std::filesystem::path& path, const FileStamp& stamp,
                     const std::stop_token& stop) {
    const auto info = opener::stat(path.native(), stop, kCheckPatience);
    if (!info) {
        switch (info.error()) {
            // A path component that is no longer a directory also leaves nothing at the path.
            case ENOENT:
            case ENOTDIR:
                return FileCheck::Gone;
            case ECANCELED:
                return FileCheck::Cancelled;
            case ETIMEDOUT:
            case EBUSY:
                return FileCheck::NoAnswer;
            default:
                return FileCheck::Changed;
        }
    }
    // Any one differing field, even only the change time, makes the result Changed.
    const FileStamp now{
        .device = static_cast<std::uint64_t>(info->st_dev),
        .fileId = static_cast<std::uint64_t>(info->st_ino),
        .size = static_cast<std::uint64_t>(info->st_size),
        .modifiedNs = nanoseconds(info->st_mtim),
        .changedNs = nanoseconds(info->st_ctim),
    };
    return now == stamp ? FileCheck::Same : FileCheck::Changed;
}

WriteOutcome writeIfUnchanged(const std::filesystem::path& target, std::string_view text,
                              const std::filesystem::path& about, const FileStamp& stamp,
                              const std::stop_token& stop) {
    const opener::Expected expected{
        .device = stamp.device,
        .fileId = stamp.fileId,
        .size = stamp.size,
        .modifiedNs = stamp.modifiedNs,
        .changedNs = stamp.changedNs,
    };
    const auto written =
        opener::writeWhole(target.native(), text, about.native(), &expected, stop, kWritePatience);
    if (written) return WriteOutcome::Written;
    switch (written.error()) {
        // ESTALE means the stamp check failed, so nothing was written.
        case ESTALE:
            return WriteOutcome::Changed;
        case ECANCELED:
            return WriteOutcome::Cancelled;
        case ETIMEDOUT:
        case EBUSY:
            return WriteOutcome::NoAnswer;
        default:
            return WriteOutcome::Failed;
    }
}

}  // namespace parvola::digest
