#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include "digest/file_source.hpp"

namespace parvola::digest {
namespace {

constexpr std::intptr_t kClosed = -1;

DigestError errorFromErrno(int error, const std::string& what) {
    const auto failure =
        error == ENOENT || error == ENOTDIR ? DigestFailure::Missing : DigestFailure::Unreadable;
    return DigestError{failure, what + ": " + std::strerror(error)};
}

std::int64_t nanoseconds(const struct timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

FileStamp stampFrom(const struct stat& info) {
    return FileStamp{
        .device = static_cast<std::uint64_t>(info.st_dev),
        .fileId = static_cast<std::uint64_t>(info.st_ino),
        .size = static_cast<std::uint64_t>(info.st_size),
        .modifiedNs = nanoseconds(info.st_mtim),
        .changedNs = nanoseconds(info.st_ctim),
    };
}

// Opens path in a process of its own and takes the descriptor over a socket. The kernel waits out
// an open that a FUSE server received and never answers, even for a killed thread, so in one of
// this program's threads it would keep the whole program from ending; in a separate process it
// holds up only that process, which the system reaps whenever the open returns. Gives the
// descriptor, or -1 with error set (ECANCELED once stop is requested).
int openInHelper(const char* path, int flags, const std::stop_token& stop, int& error) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        error = errno;
        return -1;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        // Only async-signal-safe calls from here on. The grandchild keeps nothing of this
        // program but its socket, so that it holds no window or web view connection open.
        if (::fork() != 0) ::_exit(0);
        ::dup2(ends[1], 0);
        ::syscall(SYS_close_range, 1U, ~0U, 0U);
        const int fd = static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, flags));
        int result = fd < 0 ? errno : 0;
        alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        struct iovec data = {&result, sizeof result};
        struct msghdr message = {};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        if (fd >= 0) {
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            struct cmsghdr* header = CMSG_FIRSTHDR(&message);
            header->cmsg_level = SOL_SOCKET;
            header->cmsg_type = SCM_RIGHTS;
            header->cmsg_len = CMSG_LEN(sizeof(int));
            std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
        }
        ::sendmsg(0, &message, MSG_NOSIGNAL);
        ::_exit(0);
    }
    ::close(ends[1]);
    if (child < 0) {
        error = errno;
        ::close(ends[0]);
        return -1;
    }
    // The child only starts the grandchild and ends at once.
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    struct pollfd ready = {ends[0], POLLIN, 0};
    while (::poll(&ready, 1, 100) == 0 || (ready.revents == 0 && errno == EINTR)) {
        if (stop.stop_requested()) {
            ::close(ends[0]);
            error = ECANCELED;
            return -1;
        }
    }
    int result = EIO;
    alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    struct iovec data = {&result, sizeof result};
    struct msghdr message = {};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    int fd = -1;
    if (::recvmsg(ends[0], &message, MSG_CMSG_CLOEXEC) == sizeof result && result == 0) {
        for (struct cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
             header = CMSG_NXTHDR(&message, header)) {
            if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS) {
                std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
            }
        }
    }
    ::close(ends[0]);
    if (fd < 0) error = result != 0 ? result : EIO;
    return fd;
}

}  // namespace

std::expected<OpenFile, DigestError> OpenFile::open(const std::filesystem::path& path,
                                                    const std::stop_token& stop) {
    // O_NONBLOCK keeps a FIFO or a device from stalling the open; it is refused right after.
    const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    int error = 0;
    // Only a caller that can give up is handed an open that may never come back.
    const int fd = stop.stop_possible() ? openInHelper(path.c_str(), flags, stop, error)
                                        : ::open(path.c_str(), flags);
    if (fd < 0 && error == ECANCELED) {
        return std::unexpected(DigestError{DigestFailure::Cancelled, "the open was given up"});
    }
    if (fd < 0) {
        return std::unexpected(
            errorFromErrno(stop.stop_possible() ? error : errno, "cannot open the file"));
    }
    OpenFile file(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return std::unexpected(errorFromErrno(errno, "cannot query the file"));
    }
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

OpenFile::OpenFile(OpenFile&& other) noexcept : m_handle(std::exchange(other.m_handle, kClosed)) {}

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
    if (this != &other) {
        if (m_handle != kClosed) ::close(static_cast<int>(m_handle));
        m_handle = std::exchange(other.m_handle, kClosed);
    }
    return *this;
}

std::expected<FileStamp, DigestError> OpenFile::stamp() const {
    struct stat info {};
    if (::fstat(static_cast<int>(m_handle), &info) != 0) {
        return std::unexpected(errorFromErrno(errno, "cannot query the file"));
    }
    return stampFrom(info);
}

std::expected<std::size_t, DigestError> OpenFile::read(std::span<std::byte> bytes) {
    for (;;) {
        const ssize_t n = ::read(static_cast<int>(m_handle), bytes.data(), bytes.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return std::unexpected(errorFromErrno(errno, "cannot read the file"));
    }
}

std::expected<FileStamp, DigestError> stampOf(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::unexpected(errorFromErrno(errno, "cannot query the file"));
    }
    return stampFrom(info);
}

}  // namespace parvola::digest
