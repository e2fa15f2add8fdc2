/*
 * POSIX half of OpenFile and the path queries: it opens read-only without blocking, refuses
 * anything but a regular file and turns stat results into FileStamps. When the caller's stop token
 * can be stopped, open, fstat and stat go through the opener, so a call that hangs can be given
 * up; otherwise the plain system calls are made on this thread. Reads retry on EINTR, cachedShare
 * samples page residency with mmap and mincore, and letGo hands POSIX_FADV_DONTNEED advice to the
 * kernel. Each failure maps errno to a DigestFailure: ECANCELED to Cancelled, ENOENT or ENOTDIR to
 * Missing, anything else to Unreadable.
 */
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <sys/mman.h>
#include <sys/stat.h>

#include "digest/file_source.hpp"
#include "digest/opener.hpp"

namespace parvola::digest {
namespace {

// Marks a handle that was moved from; the destructor and move assignment close nothing for it.
constexpr std::intptr_t kClosed = -1;

DigestError errorFromErrno(int error, const std::string& what) {
    if (error == ECANCELED) return DigestError{DigestFailure::Cancelled, what + ": given up"};
    const auto failure =
        error == ENOENT || error == ENOTDIR ? DigestFailure::Missing : DigestFailure::Unreadable;
    return DigestError{failure, what + ": " + std::strerror(error)};
}

std::int64_t nanoseconds(const struct timespec& time) {
    // Seconds and nanoseconds folded into one count: tv_sec 2 with tv_nsec 5 gives 2000000005.
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

FileStamp stampFrom(const struct stat& info) {
    // fileIdHigh stays 0 here, since st_ino already fits in fileId.
    return FileStamp{
        .device = static_cast<std::uint64_t>(info.st_dev),
        .fileId = static_cast<std::uint64_t>(info.st_ino),
        .size = static_cast<std::uint64_t>(info.st_size),
        .modifiedNs = nanoseconds(info.st_mtim),
        .changedNs = nanoseconds(info.st_ctim),
    };
}

}  // namespace

std::expected<OpenFile, DigestError> OpenFile::open(const std::filesystem::path& path,
                                                    const std::stop_token& stop) {
    // O_NONBLOCK keeps a FIFO or a device from stalling the open; it is refused right after.
    const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    struct stat info {};
    int fd = -1;
    // Only a caller that can give up is handed an open that may never come back; it runs in the
    // opener's child, so that a hung one holds up no thread of this program.
    if (stop.stop_possible()) {
        auto opened = opener::open(path.native(), flags, stop);
        if (!opened) return std::unexpected(errorFromErrno(opened.error(), "cannot open the file"));
        fd = opened->fd;
        info = opened->info;
    } else {
        fd = ::open(path.c_str(), flags);
        if (fd < 0) return std::unexpected(errorFromErrno(errno, "cannot open the file"));
        if (::fstat(fd, &info) != 0) {
            const int error = errno;
            ::close(fd);
            return std::unexpected(errorFromErrno(error, "cannot query the file"));
        }
    }
    // The OpenFile is built before the type check, so returning the error below closes fd through
    // its destructor.
    OpenFile file(fd, stampFrom(info));
    if (!S_ISREG(info.st_mode)) {
        return std::unexpected(DigestError{DigestFailure::NotAFile, "not a regular file"});
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return file;
}

OpenFile::~OpenFile() {
    if (m_handle != kClosed) ::close(static_cast<int>(m_handle));
}

OpenFile::OpenFile(OpenFile&& other) noexcept
    : m_handle(std::exchange(other.m_handle, kClosed)), m_opened(other.m_opened) {}

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
    if (this != &other) {
        if (m_handle != kClosed) ::close(static_cast<int>(m_handle));
        m_handle = std::exchange(other.m_handle, kClosed);
        m_opened = other.m_opened;
    }
    return *this;
}

std::expected<FileStamp, DigestError> OpenFile::stamp(const std::stop_token& stop) const {
    if (stop.stop_possible()) {
        auto info = opener::fstat(static_cast<int>(m_handle), stop);
        if (!info) return std::unexpected(errorFromErrno(info.error(), "cannot query the file"));
        return stampFrom(*info);
    }
    struct stat info {};
    if (::fstat(static_cast<int>(m_handle), &info) != 0) {
        return std::unexpected(errorFromErrno(errno, "cannot query the file"));
    }
    return stampFrom(info);
}

std::expected<std::size_t, DigestError> OpenFile::read(std::span<std::byte> bytes) {
    for (;;) {
        const ssize_t n = ::read(static_cast<int>(m_handle), bytes.data(), bytes.size());
        // A return of 0 is the end of the file and is passed on as such; only EINTR is retried.
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return std::unexpected(errorFromErrno(errno, "cannot read the file"));
    }
}

double OpenFile::cachedShare(std::uint64_t size) const {
    // A fixed number of windows spread evenly over the file, so that the look costs the same for
    // any size: asking for every page of 200 GB would take 50 MB and a walk of 50 million pages.
    constexpr std::uint64_t kSamples = 64;
    constexpr std::uint64_t kWindowPages = 16;
    const std::uint64_t page = ::sysconf(_SC_PAGESIZE);
    // Pages rounded up: a 5000-byte file with 4096-byte pages is 2 pages.
    const std::uint64_t pages = (size + page - 1) / page;
    if (pages == 0) return 0;
    const std::uint64_t window = std::min(kWindowPages, pages);
    // With 4096-byte pages, a 10 MiB file is 2560 pages, so window is 16 and samples is min(64,
    // 160) = 64.
    const std::uint64_t samples = std::min(kSamples, pages / window);
    std::uint64_t sampled = 0;
    std::uint64_t cached = 0;
    for (std::uint64_t i = 0; i < samples; ++i) {
        // The windows start evenly from page 0 to pages - window: in the 2560-page example, i = 63
        // starts at 2544, so the last window ends at the file's last page.
        const std::uint64_t first = samples == 1 ? 0 : (pages - window) * i / (samples - 1);
        // The last window is cut at the file's end: for 5000 bytes, length is min(8192, 5000) =
        // 5000.
        const auto length = static_cast<std::size_t>(std::min(window * page, size - first * page));
        // Mapping reads nothing, and mincore only looks: no byte of the file is fetched here.
        void* map = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, static_cast<int>(m_handle),
                           static_cast<off_t>(first * page));
        // One failed map makes the whole share 0, which letsCacheGo counts as not cached.
        if (map == MAP_FAILED) return 0;
        unsigned char resident[kWindowPages] = {};
        if (::mincore(map, length, resident) == 0) {
            // Only bit 0 of each mincore byte tells residency; a window whose mincore fails is
            // left out of both counts.
            const std::uint64_t count = (length + page - 1) / page;
            sampled += count;
            cached += static_cast<std::uint64_t>(
                std::count_if(resident, resident + count, [](unsigned char r) { return r & 1; }));
        }
        ::munmap(map, length);
    }
    return sampled == 0 ? 0 : static_cast<double>(cached) / static_cast<double>(sampled);
}

void OpenFile::letGo(std::uint64_t offset, std::uint64_t length) const {
    // posix_fadvise takes a length of 0 as up to the end of the file, so an empty range must
    // return here.
    if (length == 0) return;  // a length of 0 would mean the rest of the file
    ::posix_fadvise(static_cast<int>(m_handle), static_cast<off_t>(offset),
                    static_cast<off_t>(length), POSIX_FADV_DONTNEED);
}

std::uint64_t systemMemoryBytes() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page = ::sysconf(_SC_PAGESIZE);
    // 0 when sysconf cannot tell, which RunOptions takes as leaving the cache be.
    return pages > 0 && page > 0 ? static_cast<std::uint64_t>(pages) * page : 0;
}

std::expected<FileStamp, DigestError> stampOf(const std::filesystem::path& path,
                                              const std::stop_token& stop) {
    if (stop.stop_possible()) {
        // Queries whatever the path names now, unlike OpenFile::stamp, which asks the open
        // descriptor.
        auto info = opener::stat(path.native(), stop);
        if (!info) return std::unexpected(errorFromErrno(info.error(), "cannot query the file"));
        return stampFrom(*info);
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::unexpected(errorFromErrno(errno, "cannot query the file"));
    }
    return stampFrom(info);
}

}  // namespace parvola::digest
