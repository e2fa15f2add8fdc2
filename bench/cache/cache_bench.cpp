// What a read of a file larger than the file cache it may use does to the cache, with the
// engine's let-go behind the ring and, as the reference in the same run, without it. Each run
// reads the large file cold through FileDigest::run after another file (the "other file") was
// read into the cache, and watches with mincore, every 20 ms, how many of the large file's pages
// sit in the cache: that count, at its peak, is what the read asks of the cache. It prints
//   peak pages of the large file in the cache, let go / kept        (goal: far below 1),
//   the other file's pages still cached after the read, measured and under the limit,
//   the read's time, let go / kept                                    (the advice's cost).
// The limit is a figure the bench is given, not one the kernel holds it to (see bench/README.md):
// under it, a cache whose oldest pages go first keeps the other file only while its pages and the
// read's peak fit. The engine is told the limit as the machine's memory, so that its own rule
// (larger than a quarter of memory and not cached before) is what decides; the reference run is
// told of no memory, which leaves the cache alone. Run under a real limit (a memory cgroup), the
// measured share of the other file shows the eviction itself.
//
//   cache_bench [--limit-mib 512] [--file-mib 2048] [--other-mib 128] [--rounds 3] [--dir DIR]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <sys/resource.h>

#include "digest/file_digest.hpp"

namespace {

using namespace parvola::digest;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "cache_bench: %s\n", what.c_str());
    std::exit(1);
}

std::uint64_t pageBytes() { return static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)); }

// A file's pages in the cache, counted over a mapping of the whole file kept for the run.
class Residency {
public:
    explicit Residency(const fs::path& path) : m_size(fs::file_size(path)) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) fail("cannot open " + path.string());
        m_map = ::mmap(nullptr, m_size, PROT_READ, MAP_SHARED, fd, 0);
        ::close(fd);
        if (m_map == MAP_FAILED) fail("cannot map " + path.string());
        m_pages.resize((m_size + pageBytes() - 1) / pageBytes());
    }
    ~Residency() { ::munmap(m_map, m_size); }
    Residency(const Residency&) = delete;
    Residency& operator=(const Residency&) = delete;

    std::uint64_t bytes() {
        if (::mincore(m_map, m_size, m_pages.data()) != 0) fail("mincore failed");
        return static_cast<std::uint64_t>(
                   std::ranges::count_if(m_pages, [](unsigned char r) { return r & 1; })) *
               pageBytes();
    }
    double share() { return static_cast<double>(bytes()) / static_cast<double>(m_size); }

private:
    std::uint64_t m_size;
    void* m_map = nullptr;
    std::vector<unsigned char> m_pages;
};

void writeFile(const fs::path& path, std::uint64_t bytes, std::uint32_t seed) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) fail("cannot create " + path.string());
    std::vector<std::uint32_t> block(kMiB / 4);
    for (std::uint64_t done = 0; done < bytes; done += kMiB) {
        for (auto& word : block) {
            seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
            word = seed;
        }
        if (::write(fd, block.data(), kMiB) != static_cast<ssize_t>(kMiB)) fail("write failed");
    }
    ::fsync(fd);
    ::close(fd);
}

void evict(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail("cannot open " + path.string());
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

void readWhole(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail("cannot open " + path.string());
    std::vector<char> buffer(kMiB);
    while (::read(fd, buffer.data(), buffer.size()) > 0) {
    }
    ::close(fd);
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Outcome {
    double seconds = 0;
    double cpuSeconds = 0;
    std::uint64_t peakBytes = 0;  // of the large file in the cache during the read
    std::uint64_t endBytes = 0;   // and after it
    double otherShare = 0;        // of the other file in the cache after the read
};

Outcome readOnce(const fs::path& large, const fs::path& other, std::uint64_t memoryBytes) {
    evict(large);
    readWhole(other);
    Residency largeCached(large);
    Residency otherCached(other);
    if (largeCached.share() > 0.01) fail("the large file stayed in the cache after its eviction");
    if (otherCached.share() < 0.99) fail("the other file did not stay in the cache");

    std::atomic<bool> reading = true;
    std::uint64_t peak = 0;
    std::thread watch([&] {
        Residency watched(large);
        while (reading) {
            peak = std::max(peak, watched.bytes());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const double cpuStart = cpuSeconds();
    const auto start = Clock::now();
    auto file = FileDigest::open(large);
    if (!file) fail("cannot open " + large.string() + ": " + file.error().detail);
    auto digests = file->run({}, {}, {.memoryBytes = memoryBytes});
    if (!digests) fail("the run failed: " + digests.error().detail);
    Outcome outcome;
    outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    outcome.cpuSeconds = cpuSeconds() - cpuStart;
    reading = false;
    watch.join();
    outcome.endBytes = largeCached.bytes();
    outcome.peakBytes = std::max(peak, outcome.endBytes);
    outcome.otherShare = otherCached.share();
    return outcome;
}

// The other file's share left under a cache of `limit` bytes whose oldest pages go first: the
// other file's, read before the large one.
double shareUnderLimit(std::uint64_t peak, std::uint64_t other, std::uint64_t limit) {
    if (peak + other <= limit) return 1;
    if (peak >= limit) return 0;
    return static_cast<double>(limit - peak) / static_cast<double>(other);
}

double median(std::vector<double> values) {
    std::ranges::sort(values);
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double mib(std::uint64_t bytes) { return static_cast<double>(bytes) / kMiB; }

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t limitMiB = 512, fileMiB = 2048, otherMiB = 128;
    int rounds = 3;
    fs::path dir = fs::temp_directory_path();
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--limit-mib")
            limitMiB = std::stoull(argv[i + 1]);
        else if (option == "--file-mib")
            fileMiB = std::stoull(argv[i + 1]);
        else if (option == "--other-mib")
            otherMiB = std::stoull(argv[i + 1]);
        else if (option == "--rounds")
            rounds = std::stoi(argv[i + 1]);
        else if (option == "--dir")
            dir = argv[i + 1];
        else
            fail("unknown option " + option);
    }
    const std::uint64_t limit = limitMiB * kMiB;
    if (fileMiB * kMiB <= limit) fail("the large file must be larger than the limit");
    std::string pattern = (dir / "parvola-cache-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) fail("mkdtemp failed in " + dir.string());
    const fs::path folder = pattern;
    const fs::path large = folder / "large.bin";
    const fs::path other = folder / "other.bin";
    writeFile(large, fileMiB * kMiB, 2463534242u);
    writeFile(other, otherMiB * kMiB, 88675123u);

    std::printf("large file %llu MiB, other file %llu MiB, cache limit %llu MiB, %d rounds\n",
                static_cast<unsigned long long>(fileMiB), static_cast<unsigned long long>(otherMiB),
                static_cast<unsigned long long>(limitMiB), rounds);
    std::printf("%-6s %-8s %9s %10s %10s %11s %12s %9s\n", "round", "pages", "read s", "CPU s",
                "peak MiB", "after MiB", "other kept", "under limit");
    std::vector<double> peakRatio, timeRatio, cpuRatio, keptLetGo, keptKept, limitLetGo, limitKept;
    for (int round = 1; round <= rounds; ++round) {
        Outcome letGo, kept;
        // Alternate the order, so that a change in the machine's load falls on both.
        for (int turn = 0; turn < 2; ++turn) {
            const bool letGoTurn = (turn == 0) == (round % 2 == 1);
            Outcome& outcome = letGoTurn ? letGo : kept;
            outcome = readOnce(large, other, letGoTurn ? 4 * limit : 0);
            const double underLimit = shareUnderLimit(outcome.peakBytes, otherMiB * kMiB, limit);
            std::printf("%-6d %-8s %9.2f %10.2f %10.1f %11.1f %11.1f%% %10.1f%%\n", round,
                        letGoTurn ? "let go" : "kept", outcome.seconds, outcome.cpuSeconds,
                        mib(outcome.peakBytes), mib(outcome.endBytes), outcome.otherShare * 100,
                        underLimit * 100);
            (letGoTurn ? limitLetGo : limitKept).push_back(underLimit);
            (letGoTurn ? keptLetGo : keptKept).push_back(outcome.otherShare);
        }
        peakRatio.push_back(static_cast<double>(letGo.peakBytes) /
                            static_cast<double>(std::max<std::uint64_t>(kept.peakBytes, 1)));
        timeRatio.push_back(letGo.seconds / kept.seconds);
        cpuRatio.push_back(letGo.cpuSeconds / kept.cpuSeconds);
    }
    std::printf("\nmedians over %d rounds\n", rounds);
    std::printf("  peak cache of the read, let go / kept:        %.4f\n", median(peakRatio));
    std::printf("  other file kept under the %llu MiB limit:     let go %.1f%%, kept %.1f%%\n",
                static_cast<unsigned long long>(limitMiB), median(limitLetGo) * 100,
                median(limitKept) * 100);
    std::printf("  other file kept here, measured (no limit):    let go %.1f%%, kept %.1f%%\n",
                median(keptLetGo) * 100, median(keptKept) * 100);
    std::printf("  read time, let go / kept:                     %.3f\n", median(timeRatio));
    std::printf("  CPU time, let go / kept:                      %.3f\n", median(cpuRatio));
    evict(large);
    evict(other);
    fs::remove_all(folder);
    return 0;
}
