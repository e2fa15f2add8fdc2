// Times the digest engine (FileDigest::run, the reader's ring ahead of the hashes) on one file in
// the page cache three ways in the same run: SHA-256 alone, SM3 alone, and both from one read,
// the second hash on a thread of its own. Prints
//   both / max(SHA-256 alone, SM3 alone)   (goal <= 1.1: two hashes cost about the slower one),
//   SM3 alone against OpenSSL's own SM3 limit, `openssl speed -evp sm3` over 1 MiB blocks, per
//     second of its CPU and (with -elapsed) of the clock   (goal >= 0.9).
// The rounds interleave the three kinds and OpenSSL's figure by the clock, so that a change in the
// machine's load falls on all of them.
//
//   hash_pair_bench [--mib 1024] [--rounds 5] [--file path]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "digest/file_digest.hpp"

namespace {

using namespace parvola::digest;
using Clock = std::chrono::steady_clock;
constexpr std::size_t kMiB = std::size_t{1} << 20;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "hash_pair_bench: %s\n", what.c_str());
    std::exit(1);
}

struct Timed {
    double seconds;
    double cpuSeconds;  // of the whole process: the reader's thread and both hashes'
    std::string digests;
};

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

Timed timeRun(const std::string& path, Hashes hashes) {
    const double cpuStart = cpuSeconds();
    const auto start = Clock::now();
    auto file = FileDigest::open(path);
    if (!file) fail("cannot open " + path + ": " + file.error().detail);
    auto digests = file->run({}, {}, {.hashes = hashes});
    if (!digests) fail("the run failed: " + digests.error().detail);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::string text;
    if (digests->sha256) text = digestText(*digests->sha256);
    if (digests->sm3) {
        if (!text.empty()) text += ' ';
        text += digestText(*digests->sm3);
    }
    return {seconds, cpuSeconds() - cpuStart, text};
}

// OpenSSL's own SM3 over 1 MiB blocks from memory, in bytes per second.
double opensslSm3(bool elapsed, int seconds) {
    const std::string command = std::string("openssl speed ") + (elapsed ? "-elapsed " : "") +
                                "-evp sm3 -bytes 1048576 -seconds " + std::to_string(seconds) +
                                " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) fail("cannot run openssl speed");
    std::string out, last;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    ::pclose(pipe);
    // The last line ends with the figure in thousands of bytes per second: "sm3  123456.78k".
    const auto end = out.find_last_not_of("\n ");
    const auto lineStart = out.rfind('\n', end);
    last = out.substr(lineStart == std::string::npos ? 0 : lineStart + 1);
    const auto figure = last.substr(last.find_last_of(' ') + 1);
    const double kilobytes = std::atof(figure.c_str());
    if (!(kilobytes > 0)) fail("cannot read openssl speed's figure: " + out);
    return kilobytes * 1000;
}

double loadAverage() {
    double load = 0;
    std::ifstream("/proc/loadavg") >> load;
    return load;
}

double best(const std::vector<double>& values) { return *std::ranges::min_element(values); }
double median(std::vector<double> values) {
    std::ranges::sort(values);
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t mib = 1024;
    int rounds = 5;
    std::string path;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--mib") {
            mib = std::strtoul(argv[i + 1], nullptr, 10);
        } else if (flag == "--rounds") {
            rounds = std::atoi(argv[i + 1]);
        } else if (flag == "--file") {
            path = argv[i + 1];
        } else {
            fail("unknown flag " + flag);
        }
    }
    if (mib == 0 || rounds < 1) fail("--mib and --rounds need a positive number");
    const bool ownFile = path.empty();
    if (ownFile) {
        path = "/var/tmp/parvola-hash-pair-bench-" + std::to_string(::getpid()) + ".bin";
        std::ofstream out(path, std::ios::binary);
        std::vector<char> block(kMiB);
        std::uint64_t state = 0x9e3779b97f4a7c15u;
        for (std::size_t m = 0; m < mib; ++m) {
            for (auto& byte : block) {
                state ^= state << 13, state ^= state >> 7, state ^= state << 17;
                byte = static_cast<char>(state);
            }
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
        if (!out) fail("cannot write " + path);
    }
    const double loadAtStart = loadAverage();
    // One run of each warms the page cache and gives the digests every round must repeat.
    const Timed shaFirst = timeRun(path, {.sha256 = true, .sm3 = false});
    const Timed sm3First = timeRun(path, {.sha256 = false, .sm3 = true});
    const std::string expectedBoth = shaFirst.digests + " " + sm3First.digests;

    std::vector<double> sha, sm3, both, limitClock;
    std::vector<Timed> runs[3];
    for (int round = 0; round < rounds; ++round) {
        const Timed a = timeRun(path, {.sha256 = true, .sm3 = false});
        const Timed b = timeRun(path, {.sha256 = false, .sm3 = true});
        const Timed c = timeRun(path, {.sha256 = true, .sm3 = true});
        if (a.digests != shaFirst.digests || b.digests != sm3First.digests ||
            c.digests != expectedBoth) {
            fail("a round gave other digests: " + c.digests);
        }
        limitClock.push_back(opensslSm3(true, 2));
        sha.push_back(a.seconds), sm3.push_back(b.seconds), both.push_back(c.seconds);
        runs[0].push_back(a), runs[1].push_back(b), runs[2].push_back(c);
        std::fprintf(stderr,
                     "round %d: SHA-256 %.0f ms (CPU %.0f), SM3 %.0f ms (CPU %.0f), both %.0f "
                     "ms (CPU %.0f), openssl's SM3 %.0f MB/s by the clock (load %.1f)\n",
                     round + 1, a.seconds * 1e3, a.cpuSeconds * 1e3, b.seconds * 1e3,
                     b.cpuSeconds * 1e3, c.seconds * 1e3, c.cpuSeconds * 1e3,
                     limitClock.back() / 1e6, loadAverage());
    }
    const double limitCpu = opensslSm3(false, 3);
    const double bestLimitClock = *std::ranges::max_element(limitClock);
    if (ownFile) ::unlink(path.c_str());

    const double bytes = static_cast<double>(mib) * kMiB;
    const auto mbps = [&](double seconds) { return bytes / 1e6 / seconds; };
    std::printf(
        "hash pair bench, %zu MiB in the page cache, %d rounds; load average %.1f at the "
        "start, %.1f at the end\n",
        mib, rounds, loadAtStart, loadAverage());
    std::printf("  %-40s %8s %8s %9s\n", "", "best ms", "median", "best MB/s");
    const auto row = [&](const char* label, const std::vector<double>& runs) {
        std::printf("  %-40s %8.0f %8.0f %9.0f\n", label, best(runs) * 1e3, median(runs) * 1e3,
                    mbps(best(runs)));
    };
    row("SHA-256 alone", sha);
    row("SM3 alone", sm3);
    row("SHA-256 + SM3 from one read", both);
    const double slower = std::max(best(sha), best(sm3));
    const double slowerMedian = std::max(median(sha), median(sm3));
    std::printf("  both / max(SHA-256 alone, SM3 alone): best %.3f, median %.3f   (goal <= 1.1)\n",
                best(both) / slower, median(both) / slowerMedian);
    // What a loaded machine hides: the scheduler gives a session's threads a share, and a run of
    // two hashes needs the CPU of both, whose overlap only free cores can give.
    const auto cpuMedian = [&](int kind) {
        std::vector<double> cpu;
        for (const auto& run : runs[kind]) cpu.push_back(run.cpuSeconds);
        return median(cpu);
    };
    const auto coresMedian = [&](int kind) {
        std::vector<double> cores;
        for (const auto& run : runs[kind]) cores.push_back(run.cpuSeconds / run.seconds);
        return median(cores);
    };
    std::printf(
        "  CPU, median: SHA-256 %.0f ms, SM3 %.0f ms, both %.0f ms = %.3f of the two "
        "alone; cores busy, median: %.2f, %.2f, %.2f\n",
        cpuMedian(0) * 1e3, cpuMedian(1) * 1e3, cpuMedian(2) * 1e3,
        cpuMedian(2) / (cpuMedian(0) + cpuMedian(1)), coresMedian(0), coresMedian(1),
        coresMedian(2));
    std::printf(
        "  openssl speed -evp sm3 (1 MiB): %.0f MB/s per CPU second, best %.0f MB/s by "
        "the clock (-elapsed, one run a round)\n",
        limitCpu / 1e6, bestLimitClock / 1e6);
    std::printf(
        "  SM3 alone / openssl's SM3, best against best: %.3f by the clock, %.3f against "
        "its CPU figure   (goal >= 0.9)\n",
        mbps(best(sm3)) * 1e6 / bestLimitClock, mbps(best(sm3)) * 1e6 / limitCpu);
    return 0;
}
