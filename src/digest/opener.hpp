#pragma once

// The opener: one small process, forked from the program before it starts any thread or GTK,
// that makes the file-system calls which may block for good and cannot be interrupted (an open,
// stat or write on a FUSE server or network share that stopped answering). Each call runs in a
// child of the opener of its own, so a hung one holds up neither the opener nor the program; the
// program only waits on a socket, which it can give up. The children are copies of the small
// opener, never of the program with its window, so a hung one costs little memory. POSIX only.

#include <chrono>
#include <cstdint>
#include <expected>
#include <stop_token>
#include <string_view>

#include <sys/stat.h>

namespace parvola::digest::opener {

// Starts the opener process; called first thing in main, while the program is still small.
// Later calls do nothing. Without it the first request starts it from whatever the program is then.
void start();

// How long a caller waits for a call that does not answer before it is given up with ETIMEDOUT;
// zero waits until stop.
using Patience = std::chrono::milliseconds;

// Errors are errno values; ECANCELED once stop is requested, ETIMEDOUT after the patience ran
// out, EBUSY when an earlier call on the same file has still not answered (one child per file at
// most) or too many calls hang at once.

struct Opened {
    int fd = -1;  // owned by the caller
    struct stat info {};
};
// open(2) of path with flags, and fstat(2) of what it opened.
std::expected<Opened, int> open(std::string_view path, int flags, const std::stop_token& stop,
                                Patience patience = Patience{0});
// stat(2) of path.
std::expected<struct stat, int> stat(std::string_view path, const std::stop_token& stop,
                                     Patience patience = Patience{0});
// fstat(2) of fd.
std::expected<struct stat, int> fstat(int fd, const std::stop_token& stop,
                                      Patience patience = Patience{0});

// What a file must still be when something is written about it: its device, number, size and
// times as stat(2) gave them when it was read.
struct Expected {
    std::uint64_t device = 0;
    std::uint64_t fileId = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
};
// Writes text as the whole of the file at target, or nothing: into a new file beside it, synced
// and then renamed over it. When about is given, its path must still name a file with exactly
// that stamp right before the write, or ESTALE is the answer and nothing is written.
std::expected<void, int> writeWhole(std::string_view target, std::string_view text,
                                    std::string_view aboutPath, const Expected* about,
                                    const std::stop_token& stop, Patience patience = Patience{0});

}  // namespace parvola::digest::opener
