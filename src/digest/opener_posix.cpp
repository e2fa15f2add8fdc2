#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>

#include "digest/opener.hpp"

namespace parvola::digest::opener {
namespace {

enum class Op : std::uint32_t { Open = 1, Stat, Fstat, WriteWhole };

// The most a record may hold; far more than any record needs, far less than a socket message.
constexpr std::size_t kMaxText = 64 * 1024;
// Calls that may hang at once; past it a call is refused (EBUSY) rather than piling up processes.
constexpr int kMaxChildren = 32;

// One request from the program. The strings follow it, each with its terminating zero. Its
// ancillary data carries the socket to answer on and, for Fstat, the file.
struct Head {
    Op op{};
    std::int32_t flags = 0;
    std::uint32_t pathBytes = 0;
    std::uint32_t aboutBytes = 0;
    std::uint32_t textBytes = 0;
    std::uint32_t hasAbout = 0;
    Expected about{};
};

struct Reply {
    std::int32_t error = 0;
    std::int32_t unused = 0;
    struct stat info {};
};

constexpr std::size_t kMaxRequest = sizeof(Head) + 2 * (PATH_MAX + 1) + kMaxText;

// ---- The opener process. Everything below runs in it or its children and makes system calls
// only, with no allocation: when the program starts the opener late, it may have threads.

char g_request[kMaxRequest];
char g_scratch[PATH_MAX + 64];

// A child making a call. It claims its file (key) until it has answered, which it tells on done:
// a call that answered is no hung one, though the child may take a while to end.
struct Child {
    pid_t pid = 0;
    std::uint64_t key = 0;
    int done = -1;
};
Child g_children[kMaxChildren];
// In a child: where it tells the opener that it answered.
int g_doneFd = -1;

// Ends a child once its call is answered.
[[noreturn]] void endChild() {
    if (g_doneFd >= 0) (void)!::write(g_doneFd, "", 1);
    ::_exit(0);
}

std::uint64_t keyOf(const char* path) {
    std::uint64_t hash = 1469598103934665603ULL;
    for (; *path != '\0'; ++path)
        hash = (hash ^ static_cast<unsigned char>(*path)) * 1099511628211ULL;
    return hash;
}

void reapChildren() {
    for (;;) {
        const pid_t pid = ::waitpid(-1, nullptr, WNOHANG);
        if (pid <= 0) return;
        for (auto& child : g_children) {
            if (child.pid != pid) continue;
            if (child.done >= 0) ::close(child.done);
            child = Child{};
        }
    }
}

// Whether the child answered its call (or ended without): its claim on the file is over.
bool answered(Child& child) {
    if (child.done < 0) return false;
    struct pollfd ready = {child.done, POLLIN, 0};
    if (::poll(&ready, 1, 0) <= 0) return false;
    ::close(child.done);
    child.done = -1;
    child.key = 0;
    return true;
}

void answer(int socket, int error, const struct stat* info, int fd) {
    Reply reply;
    reply.error = error;
    if (info != nullptr) reply.info = *info;
    alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    struct iovec data = {&reply, sizeof reply};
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
    ::sendmsg(socket, &message, MSG_NOSIGNAL);
}

bool sameFile(const struct stat& info, const Expected& about) {
    const auto ns = [](const struct timespec& t) {
        return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    };
    return static_cast<std::uint64_t>(info.st_dev) == about.device &&
           static_cast<std::uint64_t>(info.st_ino) == about.fileId &&
           static_cast<std::uint64_t>(info.st_size) == about.size &&
           ns(info.st_mtim) == about.modifiedNs && ns(info.st_ctim) == about.changedNs;
}

// The temporary file beside target: same folder, a short name of its own, so that a long
// target name still leaves space for it.
const char* temporaryBeside(const char* target) {
    const char* slash = std::strrchr(target, '/');
    const std::size_t folder = slash == nullptr ? 0 : static_cast<std::size_t>(slash - target) + 1;
    if (folder + 40 > sizeof g_scratch) return nullptr;
    std::memcpy(g_scratch, target, folder);
    char* out = g_scratch + folder;
    const char prefix[] = ".parvola-record-";
    std::memcpy(out, prefix, sizeof prefix - 1);
    out += sizeof prefix - 1;
    char digits[24];
    int count = 0;
    for (auto pid = static_cast<unsigned long>(::getpid()); pid != 0 || count == 0; pid /= 10) {
        digits[count++] = static_cast<char>('0' + pid % 10);
    }
    while (count > 0) *out++ = digits[--count];
    const char suffix[] = ".part";
    std::memcpy(out, suffix, sizeof suffix);
    return g_scratch;
}

int writeWholeNow(const char* target, const char* text, std::size_t size, const char* aboutPath,
                  const Expected* about) {
    const char* temporary = temporaryBeside(target);
    if (temporary == nullptr) return ENAMETOOLONG;
    if (about != nullptr) {
        struct stat info {};
        if (::stat(aboutPath, &info) != 0 || !sameFile(info, *about)) return ESTALE;
    }
    const int fd = ::open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return errno;
    int error = 0;
    for (std::size_t done = 0; done < size && error == 0;) {
        const ssize_t n = ::write(fd, text + done, size - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n == 0 || errno != EINTR) {
            error = n == 0 ? EIO : errno;
        }
    }
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temporary, target) != 0) error = errno;
    if (error != 0) ::unlink(temporary);
    return error;
}

// Runs in a child of the opener: makes the one call and answers it.
[[noreturn]] void serveOne(const Head& head, const char* path, const char* about, const char* text,
                           int socket, int file) {
    struct stat info {};
    switch (head.op) {
        case Op::Open: {
            const int fd = static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, head.flags));
            if (fd < 0) {
                answer(socket, errno, nullptr, -1);
            } else if (::fstat(fd, &info) != 0) {
                answer(socket, errno, nullptr, -1);
            } else {
                answer(socket, 0, &info, fd);
            }
            break;
        }
        case Op::Stat:
            answer(socket, ::stat(path, &info) == 0 ? 0 : errno, &info, -1);
            break;
        case Op::Fstat:
            answer(socket, file >= 0 && ::fstat(file, &info) == 0 ? 0 : (file < 0 ? EBADF : errno),
                   &info, -1);
            break;
        case Op::WriteWhole:
            answer(socket,
                   writeWholeNow(path, text, head.textBytes, about,
                                 head.hasAbout != 0 ? &head.about : nullptr),
                   nullptr, -1);
            break;
    }
    endChild();
}

// A string of the request: its bytes with their zero, or null when they do not end in one.
const char* stringAt(const char* at, std::uint32_t bytes) {
    if (bytes == 0 || at[bytes - 1] != '\0') return nullptr;
    return at;
}

// Reads one request from socket: its bytes into g_request and up to two descriptors (the socket
// to answer on and, for Fstat, the file); the byte count, 0 when the other end closed, and
// `truncated` for a request longer than any the program sends.
ssize_t receive(int socket, int (&fds)[2], bool& truncated) {
    truncated = false;
    fds[0] = fds[1] = -1;
    for (;;) {
        alignas(struct cmsghdr) char ancillary[CMSG_SPACE(2 * sizeof(int))] = {};
        struct iovec data = {g_request, sizeof g_request};
        struct msghdr message = {};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = ancillary;
        message.msg_controllen = sizeof ancillary;
        const ssize_t n = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
        if (n < 0 && errno == EINTR) continue;
        int count = 0;
        for (struct cmsghdr* header = CMSG_FIRSTHDR(&message); n > 0 && header != nullptr;
             header = CMSG_NXTHDR(&message, header)) {
            if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
            const auto inHeader = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (std::size_t i = 0; i < inHeader; ++i) {
                int fd = -1;
                std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof fd);
                if (count < 2) {
                    fds[count++] = fd;
                } else {
                    ::close(fd);
                }
            }
        }
        truncated = n > 0 && (message.msg_flags & MSG_TRUNC) != 0;
        return n;
    }
}

// Hands the request in g_request (n bytes) and its descriptors on to a spare child's socket.
bool forward(int spare, ssize_t n, const int (&fds)[2]) {
    alignas(struct cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
    struct iovec data = {g_request, static_cast<std::size_t>(n)};
    struct msghdr message = {};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    const std::size_t count = fds[1] >= 0 ? 2 : 1;
    message.msg_controllen = CMSG_SPACE(count * sizeof(int));
    struct cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(count * sizeof(int));
    std::memcpy(CMSG_DATA(header), fds, count * sizeof(int));
    ssize_t sent;
    do {
        sent = ::sendmsg(spare, &message, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent == n;
}

// Checks the request in g_request (n bytes) and, in a child of the opener, makes its call.
[[noreturn]] void serveRequest(ssize_t n, int socket, int file) {
    Head head;
    const char* path = nullptr;
    const char* about = nullptr;
    const char* text = nullptr;
    if (n >= static_cast<ssize_t>(sizeof head)) {
        std::memcpy(&head, g_request, sizeof head);
        const std::size_t want =
            sizeof head + std::size_t{head.pathBytes} + head.aboutBytes + head.textBytes;
        if (want == static_cast<std::size_t>(n)) {
            path = stringAt(g_request + sizeof head, head.pathBytes);
            about = head.aboutBytes == 0
                        ? ""
                        : stringAt(g_request + sizeof head + head.pathBytes, head.aboutBytes);
            text = g_request + sizeof head + head.pathBytes + head.aboutBytes;
        }
    }
    if (socket < 0) endChild();
    if (path == nullptr || about == nullptr) {
        answer(socket, EINVAL, nullptr, -1);
        endChild();
    }
    serveOne(head, path, about, text, socket, file);
}

// Spare children, forked ahead of need: a fork costs milliseconds on a busy machine (more in a
// virtual machine) and a call should not wait for one. Each spare takes one request and ends, so
// every call still runs in a child of its own. One run makes a burst of calls (the open, then the
// checks at its end), so there are a few, forked once the calls pause.
constexpr int kSpares = 3;
constexpr int kRefillPauseMs = 20;
int g_spares[kSpares] = {-1, -1, -1};
pid_t g_sparePids[kSpares] = {0, 0, 0};
// When each was forked, in forks: the oldest is surely waiting already, a new one may not be.
std::uint64_t g_spareBorn[kSpares] = {};
std::uint64_t g_forks = 0;

// Forks one spare child, which waits for its request on a socket of its own.
void forkSpare(int control, int slot) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(control);
        ::close(ends[0]);
        for (int other : g_spares) {
            if (other >= 0) ::close(other);
        }
        // Its own copies of the buffers now, while nothing waits for it.
        std::memset(g_request, 0, sizeof g_request);
        std::memset(g_scratch, 0, sizeof g_scratch);
        int fds[2];
        bool truncated = false;
        const ssize_t n = receive(ends[1], fds, truncated);
        // The opener ended before it needed this one.
        if (n <= 0) ::_exit(0);
        g_doneFd = ends[1];
        serveRequest(n, fds[0], fds[1]);
    }
    ::close(ends[1]);
    if (pid < 0) {
        ::close(ends[0]);
        return;
    }
    g_spares[slot] = ends[0];
    g_sparePids[slot] = pid;
    g_spareBorn[slot] = ++g_forks;
}

// The oldest spare to hand a call to, or -1 when none is left.
int takeSpare(pid_t& pid) {
    int oldest = -1;
    for (int slot = 0; slot < kSpares; ++slot) {
        if (g_spares[slot] >= 0 && (oldest < 0 || g_spareBorn[slot] < g_spareBorn[oldest])) {
            oldest = slot;
        }
    }
    if (oldest < 0) return -1;
    pid = g_sparePids[oldest];
    return std::exchange(g_spares[oldest], -1);
}

// Whether a request comes on control within timeoutMs.
bool requestWaiting(int control, int timeoutMs) {
    struct pollfd ready = {control, POLLIN, 0};
    int n;
    do {
        n = ::poll(&ready, 1, timeoutMs);
    } while (n < 0 && errno == EINTR);
    return n != 0;
}

[[noreturn]] void serve(int control) {
    for (;;) {
        // Spares are forked only while no call waits, and while one is left only once the calls
        // have paused, so that the calls of one burst never wait for a fork.
        int missing = -1;
        bool anyLeft = false;
        for (int slot = 0; slot < kSpares; ++slot) {
            if (g_spares[slot] < 0 && missing < 0) missing = slot;
            if (g_spares[slot] >= 0) anyLeft = true;
        }
        if (missing >= 0 && !requestWaiting(control, anyLeft ? kRefillPauseMs : 0)) {
            reapChildren();
            forkSpare(control, missing);
            if (g_spares[missing] >= 0) continue;
        }
        int fds[2];
        bool truncated = false;
        const ssize_t n = receive(control, fds, truncated);
        // The program has ended (or closed its end): so does the opener. Children still waiting
        // on a dead share end whenever it answers; spares end as their sockets close.
        if (n <= 0) ::_exit(0);
        const int socket = fds[0];
        const int file = fds[1];
        const char* path = nullptr;
        if (!truncated && n >= static_cast<ssize_t>(sizeof(Head))) {
            Head head;
            std::memcpy(&head, g_request, sizeof head);
            if (sizeof head + std::size_t{head.pathBytes} <= static_cast<std::size_t>(n)) {
                path = stringAt(g_request + sizeof head, head.pathBytes);
            }
        }
        if (socket >= 0 && path == nullptr) answer(socket, EINVAL, nullptr, -1);
        if (socket >= 0 && path != nullptr) {
            reapChildren();
            const std::uint64_t key = keyOf(path);
            Child* slot = nullptr;
            bool busy = false;
            for (auto& child : g_children) {
                if (child.pid != 0 && child.key == key && !answered(child)) busy = true;
                if (child.pid == 0 && slot == nullptr) slot = &child;
            }
            pid_t pid = 0;
            int spare = -1;
            if (busy || slot == nullptr) {
                answer(socket, EBUSY, nullptr, -1);
            } else if ((spare = takeSpare(pid)) >= 0 && forward(spare, n, fds)) {
                // The spare's socket now tells when it answered.
                *slot = Child{pid, key, std::exchange(spare, -1)};
            } else {
                // No spare (or it died): a child forked now, as a spare would have been.
                int done[2] = {-1, -1};
                if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, done) != 0) {
                    done[0] = done[1] = -1;
                }
                pid = ::fork();
                if (pid == 0) {
                    ::close(control);
                    for (int other : g_spares) {
                        if (other >= 0) ::close(other);
                    }
                    if (done[0] >= 0) ::close(done[0]);
                    g_doneFd = done[1];
                    serveRequest(n, socket, file);
                }
                if (done[1] >= 0) ::close(done[1]);
                if (pid < 0) {
                    if (done[0] >= 0) ::close(done[0]);
                    answer(socket, errno, nullptr, -1);
                } else {
                    *slot = Child{pid, key, done[0]};
                }
            }
            if (spare >= 0) ::close(spare);
        }
        if (socket >= 0) ::close(socket);
        if (file >= 0) ::close(file);
    }
}

// ---- The program's side.

std::once_flag g_started;
int g_control = -1;

void launch() {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return;
    const pid_t pid = ::fork();
    if (pid == 0) {
        // It keeps nothing of the program's but its socket: no display, no terminal, no pipe a
        // parent waits on to close.
        ::dup2(ends[1], 0);
        ::syscall(SYS_close_range, 1U, ~0U, 0U);
        ::signal(SIGINT, SIG_IGN);
        ::signal(SIGHUP, SIG_IGN);
        ::signal(SIGPIPE, SIG_IGN);
        ::prctl(PR_SET_NAME, "parvola-opener");
        serve(0);
    }
    ::close(ends[1]);
    if (pid < 0) {
        ::close(ends[0]);
        return;
    }
    g_control = ends[0];
}

struct Received {
    Reply reply;
    int fd = -1;
};

// How long the waits on a reply sleep at most before looking at stop again.
constexpr int kStopSliceMs = 25;

// Sends one request and waits for its answer; the error is that of the request itself.
std::expected<Received, int> callOnce(const Head& head, std::string_view path,
                                      std::string_view about, std::string_view text, int file,
                                      const std::stop_token& stop,
                                      std::chrono::steady_clock::time_point deadline) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        return std::unexpected(errno);
    }
    const char zero = '\0';
    struct iovec parts[7] = {
        {const_cast<Head*>(&head), sizeof head},
        {const_cast<char*>(path.data()), path.size()},
        {const_cast<char*>(&zero), 1},
        {const_cast<char*>(about.data()), about.size()},
        {const_cast<char*>(&zero), head.aboutBytes == 0 ? 0U : 1U},
        {const_cast<char*>(text.data()), text.size()},
        {nullptr, 0},
    };
    alignas(struct cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
    struct msghdr message = {};
    message.msg_iov = parts;
    message.msg_iovlen = 6;
    message.msg_control = control;
    const int fds[2] = {ends[1], file};
    const std::size_t fdCount = file >= 0 ? 2 : 1;
    message.msg_controllen = CMSG_SPACE(fdCount * sizeof(int));
    struct cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(fdCount * sizeof(int));
    std::memcpy(CMSG_DATA(header), fds, fdCount * sizeof(int));
    ssize_t sent;
    do {
        sent = ::sendmsg(g_control, &message, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    const int sendError = errno;
    ::close(ends[1]);
    if (sent < 0) {
        ::close(ends[0]);
        return std::unexpected(sendError == EPIPE ? EIO : sendError);
    }
    const bool bounded = deadline != std::chrono::steady_clock::time_point::max();
    for (;;) {
        if (stop.stop_requested()) {
            ::close(ends[0]);
            return std::unexpected(ECANCELED);
        }
        int slice = kStopSliceMs;
        if (bounded) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                ::close(ends[0]);
                return std::unexpected(ETIMEDOUT);
            }
            if (left.count() < slice) slice = static_cast<int>(left.count());
        }
        struct pollfd ready = {ends[0], POLLIN, 0};
        if (::poll(&ready, 1, slice) > 0) break;
    }
    Received received;
    alignas(struct cmsghdr) char incoming[CMSG_SPACE(sizeof(int))] = {};
    struct iovec data = {&received.reply, sizeof received.reply};
    struct msghdr answer = {};
    answer.msg_iov = &data;
    answer.msg_iovlen = 1;
    answer.msg_control = incoming;
    answer.msg_controllen = sizeof incoming;
    const ssize_t got = ::recvmsg(ends[0], &answer, MSG_CMSG_CLOEXEC);
    ::close(ends[0]);
    for (struct cmsghdr* h = CMSG_FIRSTHDR(&answer); got > 0 && h != nullptr;
         h = CMSG_NXTHDR(&answer, h)) {
        if (h->cmsg_level == SOL_SOCKET && h->cmsg_type == SCM_RIGHTS) {
            std::memcpy(&received.fd, CMSG_DATA(h), sizeof received.fd);
        }
    }
    // A child that died before it answered (killed, out of memory) closes the socket unanswered.
    if (got != static_cast<ssize_t>(sizeof received.reply)) {
        if (received.fd >= 0) ::close(received.fd);
        return std::unexpected(EIO);
    }
    return received;
}

// How long a call refused as busy is tried again: an earlier call on the same file that is merely
// slow answers within these hundred milliseconds, a hung one does not. The first pauses are
// short, since the usual busy child has answered already and is only ending.
constexpr auto kBusyPatience = std::chrono::milliseconds(100);
constexpr auto kFirstBusyPause = std::chrono::microseconds(250);
constexpr auto kLongestBusyPause = std::chrono::microseconds(5000);

std::expected<Received, int> call(Op op, int flags, std::string_view path, std::string_view about,
                                  const Expected* expected, std::string_view text, int file,
                                  const std::stop_token& stop, Patience patience) {
    start();
    if (g_control < 0) return std::unexpected(EAGAIN);
    if (path.size() > PATH_MAX || about.size() > PATH_MAX || text.size() > kMaxText ||
        path.find('\0') != std::string_view::npos || about.find('\0') != std::string_view::npos) {
        return std::unexpected(path.size() > PATH_MAX ? ENAMETOOLONG : EINVAL);
    }
    Head head;
    head.op = op;
    head.flags = flags;
    head.pathBytes = static_cast<std::uint32_t>(path.size() + 1);
    head.aboutBytes = expected == nullptr ? 0 : static_cast<std::uint32_t>(about.size() + 1);
    head.textBytes = static_cast<std::uint32_t>(text.size());
    head.hasAbout = expected != nullptr ? 1 : 0;
    if (expected != nullptr) head.about = *expected;
    const auto deadline = patience.count() > 0 ? std::chrono::steady_clock::now() + patience
                                               : std::chrono::steady_clock::time_point::max();
    const auto busyUntil = std::chrono::steady_clock::now() + kBusyPatience;
    for (auto pause = kFirstBusyPause;; pause = std::min(pause * 2, kLongestBusyPause)) {
        auto received = callOnce(head, path, about, text, file, stop, deadline);
        if (!received) return std::unexpected(received.error());
        if (received->reply.error != EBUSY || std::chrono::steady_clock::now() >= busyUntil) {
            if (received->reply.error != 0) return std::unexpected(received->reply.error);
            return received;
        }
        std::this_thread::sleep_for(pause);
        if (stop.stop_requested()) return std::unexpected(ECANCELED);
    }
}

}  // namespace

void start() { std::call_once(g_started, launch); }

std::expected<Opened, int> open(std::string_view path, int flags, const std::stop_token& stop,
                                Patience patience) {
    auto received = call(Op::Open, flags, path, {}, nullptr, {}, -1, stop, patience);
    if (!received) return std::unexpected(received.error());
    if (received->fd < 0) return std::unexpected(EIO);
    return Opened{received->fd, received->reply.info};
}

std::expected<struct stat, int> stat(std::string_view path, const std::stop_token& stop,
                                     Patience patience) {
    auto received = call(Op::Stat, 0, path, {}, nullptr, {}, -1, stop, patience);
    if (!received) return std::unexpected(received.error());
    return received->reply.info;
}

std::expected<struct stat, int> fstat(int fd, const std::stop_token& stop, Patience patience) {
    // The key of a call on a descriptor: one per descriptor, as one per file for paths.
    const std::string_view name = "/proc/self/fd";
    char key[64];
    const int length =
        std::snprintf(key, sizeof key, "%.*s/%d", static_cast<int>(name.size()), name.data(), fd);
    auto received = call(Op::Fstat, 0, std::string_view(key, static_cast<std::size_t>(length)), {},
                         nullptr, {}, fd, stop, patience);
    if (!received) return std::unexpected(received.error());
    return received->reply.info;
}

std::expected<void, int> writeWhole(std::string_view target, std::string_view text,
                                    std::string_view aboutPath, const Expected* about,
                                    const std::stop_token& stop, Patience patience) {
    auto received = call(Op::WriteWhole, 0, target, aboutPath, about, text, -1, stop, patience);
    if (!received) return std::unexpected(received.error());
    return {};
}

}  // namespace parvola::digest::opener
