#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <stop_token>
#include <string>

namespace parvola::digest {

// What tells one file's bytes from another's: which file it is (device and file number, so a
// file renamed over the path shows up), how long it is and when it last changed. The change time
// is the one a writer cannot put back (`touch -d` sets the modification time, and moves the
// change time to now). Writes through a shared memory mapping need move neither time (the system
// notes at most the first write to each page), so no stamp can be counted on to see them.
struct FileStamp {
    std::uint64_t device = 0;      // st_dev; the volume serial number on Windows
    std::uint64_t fileId = 0;      // st_ino; the low half of the 128-bit file id on Windows
    std::uint64_t fileIdHigh = 0;  // its high half, which ReFS uses; 0 on Linux
    std::uint64_t size = 0;        // bytes
    std::int64_t modifiedNs = 0;   // last modification, nanoseconds since the Unix epoch
    std::int64_t changedNs = 0;    // last change of bytes or attributes (st_ctim; ChangeTime)

    bool operator==(const FileStamp&) const = default;
};

// Why a run gave no digest.
enum class DigestFailure {
    Missing,     // nothing at the path (any more)
    NotAFile,    // a directory, device, pipe or socket
    Unreadable,  // permission or read error
    Changed,     // the file grew, shrank, was modified, replaced or removed while it was read
    Cancelled,
};

struct DigestError {
    DigestFailure failure;
    std::string detail;
};

// A regular file opened for reading front to back; the platform's half of the digest (POSIX
// descriptors on Linux, file handles on Windows). Move-only.
class OpenFile {
public:
    // Opens path without blocking on special files and refuses anything but a regular file.
    // Where an open can hang for good (a FUSE server that stopped answering), stopping gives up
    // on it with DigestFailure::Cancelled.
    static std::expected<OpenFile, DigestError> open(const std::filesystem::path& path,
                                                     const std::stop_token& stop = {});
    ~OpenFile();
    OpenFile(OpenFile&& other) noexcept;
    OpenFile& operator=(OpenFile&& other) noexcept;
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    // The stamp of the open file itself, wherever its name went since. Where the query can hang
    // for good, stopping gives up on it with DigestFailure::Cancelled.
    std::expected<FileStamp, DigestError> stamp(const std::stop_token& stop = {}) const;
    // The stamp the open itself took, where the platform takes one with it (the opener's child
    // stats what it opened); a query of its own is then not needed.
    const std::optional<FileStamp>& openedStamp() const { return m_opened; }
    // Reads up to bytes.size() bytes at the current position; 0 at the end of the file.
    std::expected<std::size_t, DigestError> read(std::span<std::byte> bytes);
    // The share (0 to 1) of the first `size` bytes that sit in the system's file cache now,
    // from samples spread over them; 0 where the platform cannot tell.
    double cachedShare(std::uint64_t size) const;
    // Tells the system that these bytes will not be read again, so that their pages leave its
    // file cache rather than push out what others use; nothing where it takes no such advice.
    void letGo(std::uint64_t offset, std::uint64_t length) const;

private:
    explicit OpenFile(std::intptr_t handle, std::optional<FileStamp> opened = std::nullopt)
        : m_handle(handle), m_opened(opened) {}
    std::intptr_t m_handle;
    std::optional<FileStamp> m_opened;
};

// The machine's memory in bytes, or 0 where it cannot be told.
std::uint64_t systemMemoryBytes();

// The stamp of whatever the path names now, which may be another file than an open one; stop
// gives up on a query that hangs, as for OpenFile::stamp.
std::expected<FileStamp, DigestError> stampOf(const std::filesystem::path& path,
                                              const std::stop_token& stop = {});

}  // namespace parvola::digest
