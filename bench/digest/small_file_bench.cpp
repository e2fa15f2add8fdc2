// Times what the program spends around a small file's read and hash, in the same run:
//   the engine's whole path as a run takes it (the open through the opener's child, the read, the
//     hash and the checks that the file stayed the same), for a 1 KB file;
//   its steps alone: the opener's open, one stat through the opener, the engine's run;
//   the reference: open(2), read(2), SHA-256 and stat(2) straight on this thread.
// Prints each median against the reference and the opener's round trip against a fork of this
// process, since the opener's cost is mostly its child's. Rounds interleave the kinds, so that a
// change in the machine's load falls on all of them, with a pause after each as between two
// choices.
//
//   small_file_bench [--rounds 60] [--bytes 1024]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "digest/file_digest.hpp"
#include "digest/opener.hpp"

namespace {

using namespace parvola::digest;
using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "small_file_bench: %s\n", what.c_str());
    std::exit(1);
}

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::ranges::sort(values);
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    // A process of this one's, already running, that answers each byte sent to it: a wake-up
    // there and back, without a fork. Forked before the opener, so that it holds none of its
    // sockets, and ended by the close of its socket.
    int echo[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, echo) != 0) fail("no socket pair");
    const pid_t echoer = ::fork();
    if (echoer == 0) {
        ::close(echo[0]);
        char byte = 0;
        while (::read(echo[1], &byte, 1) == 1) (void)!::write(echo[1], &byte, 1);
        ::_exit(0);
    }
    ::close(echo[1]);
    opener::start();
    int rounds = 60;
    std::size_t bytes = 1024;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--bytes") == 0) bytes = std::strtoull(argv[i + 1], nullptr, 10);
    }
    if (rounds < 1) fail("--rounds needs a positive number");
    char folder[] = "/tmp/parvola-small-XXXXXX";
    if (::mkdtemp(folder) == nullptr) fail("cannot make a temporary folder");
    const std::string path = std::string(folder) + "/small.bin";
    std::ofstream(path, std::ios::binary) << std::string(bytes, '\7');

    // A stop that can be requested, as a run's worker has: the calls then go through the opener.
    std::stop_source source;
    const std::stop_token stop = source.get_token();
    std::string expected;

    struct Kind {
        const char* name;
        std::function<void()> once;
        std::vector<double> ms;
    };
    std::vector<Kind> kinds;
    kinds.push_back({"plain open, read, SHA-256, stat on this thread (reference)",
                     [&] {
                         const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
                         if (fd < 0) fail("cannot open " + path);
                         std::vector<std::byte> buffer(bytes + 1);
                         const ssize_t n = ::read(fd, buffer.data(), buffer.size());
                         auto hasher = Hasher::create(HashAlgorithm::Sha256);
                         if (n != static_cast<ssize_t>(bytes) || !hasher) fail("plain read failed");
                         (void)(*hasher)->update(std::span(buffer.data(), bytes));
                         const auto digest = (*hasher)->finish();
                         struct stat info {};
                         ::stat(path.c_str(), &info);
                         ::close(fd);
                         if (!digest || digestText(*digest) != expected) fail("plain digest");
                     },
                     {}});
    kinds.push_back({"engine: open, run and checks, as a run's worker",
                     [&] {
                         auto file = FileDigest::open(path, stop);
                         if (!file) fail("cannot open: " + file.error().detail);
                         auto digests = file->run(stop, {});
                         if (!digests || digestText(*digests->sha256) != expected) {
                             fail("the engine's digest");
                         }
                     },
                     {}});
    kinds.push_back({"  its open through the opener",
                     [&] {
                         auto opened = opener::open(path, O_RDONLY | O_CLOEXEC, stop);
                         if (!opened) fail("opener open failed");
                         ::close(opened->fd);
                     },
                     {}});
    kinds.push_back({"  one stat through the opener",
                     [&] {
                         if (!opener::stat(path, stop)) fail("opener stat failed");
                     },
                     {}});
    kinds.push_back({"  a fork of this process that exits at once",
                     [&] {
                         const pid_t pid = ::fork();
                         if (pid == 0) ::_exit(0);
                         ::waitpid(pid, nullptr, 0);
                     },
                     {}});

    kinds.push_back({"  a round trip to a process already waiting",
                     [&] {
                         char byte = 1;
                         if (::write(echo[0], &byte, 1) != 1 || ::read(echo[0], &byte, 1) != 1) {
                             fail("the echo failed");
                         }
                     },
                     {}});
    {
        auto file = FileDigest::open(path);
        auto digests = file ? file->run({}, {}) : std::unexpected(file.error());
        if (!digests) fail("the first run failed");
        expected = digestText(*digests->sha256);
    }
    for (int round = 0; round < rounds; ++round) {
        for (auto& kind : kinds) {
            const auto start = Clock::now();
            kind.once();
            kind.ms.push_back(msSince(start));
            // A person's choices are far apart: the opener forks its spare children in between.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    ::unlink(path.c_str());
    ::rmdir(folder);
    ::close(echo[0]);
    ::waitpid(echoer, nullptr, 0);

    const double reference = median(kinds.front().ms);
    double load[3] = {};
    ::getloadavg(load, 3);
    std::printf("small file bench, %zu bytes, median of %d rounds (load %.1f %.1f %.1f)\n", bytes,
                rounds, load[0], load[1], load[2]);
    for (const auto& kind : kinds) {
        std::printf("  %-62s %8.3f ms   ratio to the reference %7.1f\n", kind.name, median(kind.ms),
                    median(kind.ms) / reference);
    }
    return 0;
}
