// Times the digest engine (the reader's ring ahead of the hash, the loop FileDigest::run runs)
// over one file for each block size and ring depth whose ring fits in 16 MiB, warm (in the page
// cache) against the hash's own limit measured here over a buffer in memory, and cold (evicted
// with posix_fadvise(POSIX_FADV_DONTNEED) after fsync) against max(a plain read of the file made
// cold the same way, the hash limit). Also the system CPU a plain warm read spends copying into a
// page-aligned buffer against one 16 bytes past a page boundary.
//
// --settle-ms starts every cold read that long after its eviction (on a virtual machine that hands
// freed memory back to its host, a read that starts or lasts past that hand-over is slower);
// --cold-built-in 1 times only the built-in ring cold.
//
//   ring_bench [--mib 1024] [--file path] [--warm-rounds 5] [--cold-rounds 2] [--settle-ms 0]
//              [--cold-built-in 1]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "digest/block_reader.hpp"
#include "digest/file_digest.hpp"
#include "digest/hasher.hpp"
#include "digest/page_buffer.hpp"

namespace {

using namespace parvola::digest;
using Clock = std::chrono::steady_clock;
constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::size_t kRingLimit = 16 * kMiB;

double since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double systemSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_stime.tv_sec) + usage.ru_stime.tv_usec * 1e-6;
}

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "ring_bench: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

std::unique_ptr<Hasher> hasher() {
    auto made = Hasher::create(HashAlgorithm::Sha256);
    if (!made) {
        std::fprintf(stderr, "ring_bench: %s\n", made.error().message.c_str());
        std::exit(1);
    }
    return std::move(*made);
}

// Seconds to hash `bytes` from a 1 MiB buffer in memory, as `openssl speed -bytes 1048576` does.
double hashLimitSeconds(std::uint64_t bytes) {
    PageBuffer buffer(kMiB);
    for (std::size_t i = 0; i < kMiB; ++i) buffer.data()[i] = static_cast<std::byte>(i * 131);
    const auto start = Clock::now();
    auto hash = hasher();
    for (std::uint64_t done = 0; done < bytes; done += kMiB) {
        hash->update(std::span<const std::byte>(buffer.data(), kMiB));
    }
    hash->finish();
    return since(start);
}

void writeFile(const std::string& path, std::uint64_t bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) fail("cannot create " + path);
    std::vector<std::uint64_t> block(kMiB / 8);
    std::uint64_t state = 0x9e3779b97f4a7c15ULL;
    for (std::uint64_t done = 0; done < bytes; done += kMiB) {
        for (auto& word : block) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        if (::write(fd, block.data(), kMiB) != static_cast<ssize_t>(kMiB)) fail("cannot write");
    }
    ::fsync(fd);
    ::close(fd);
}

// Bytes of the file in the page cache, as fincore counts them.
std::uint64_t residentBytes(int fd) {
    struct stat info {};
    ::fstat(fd, &info);
    if (info.st_size == 0) return 0;
    const auto size = static_cast<std::size_t>(info.st_size);
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) fail("cannot map the file");
    const std::size_t page = PageBuffer::pageBytes();
    std::vector<unsigned char> pages((size + page - 1) / page);
    ::mincore(map, size, pages.data());
    ::munmap(map, size);
    std::uint64_t resident = 0;
    for (const unsigned char each : pages) resident += (each & 1) * page;
    return resident;
}

// Makes the file cold without root and checks that nothing of it is left in the page cache.
void evict(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail("cannot open " + path);
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    const std::uint64_t resident = residentBytes(fd);
    ::close(fd);
    if (resident != 0) {
        std::fprintf(stderr, "ring_bench: %llu bytes still in the page cache\n",
                     static_cast<unsigned long long>(resident));
        std::exit(1);
    }
}

void warm(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    PageBuffer buffer(kMiB);
    while (::read(fd, buffer.data(), kMiB) > 0) {
    }
    ::close(fd);
}

// A plain front-to-back read into `buffer + misalign`, as the reader's own thread does it.
struct ReadTime {
    double wall;
    double system;
};
ReadTime plainRead(const std::string& path, std::size_t misalign) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail("cannot open " + path);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    PageBuffer buffer(kMiB + PageBuffer::pageBytes());
    const double system = systemSeconds();
    const auto start = Clock::now();
    while (::read(fd, buffer.data() + misalign, kMiB) > 0) {
    }
    ReadTime time{since(start), systemSeconds() - system};
    ::close(fd);
    return time;
}

// The engine's own loop: the reader's ring ahead of the hash, over the opened file.
double engine(const std::string& path, std::size_t block, std::size_t depth,
              double* system = nullptr) {
    const double systemBefore = systemSeconds();
    auto file = OpenFile::open(path);
    if (!file) fail("cannot open " + path);
    auto stamp = file->stamp();
    const auto start = Clock::now();
    auto hash = hasher();
    {
        BlockReader reader([&](std::span<std::byte> bytes) { return file->read(bytes); },
                           stamp->size, block, depth);
        for (;;) {
            auto next = reader.next({});
            if (!next) {
                std::fprintf(stderr, "ring_bench: %s\n", next.error().detail.c_str());
                std::exit(1);
            }
            if (next->empty()) break;
            hash->update(*next);
        }
    }
    hash->finish();
    if (system != nullptr) *system = systemSeconds() - systemBefore;
    return since(start);
}

struct Config {
    std::size_t block;
    std::size_t depth;
};

bool builtIn(const Config& config) {
    return config.block == kReadBlockBytes && config.depth == kReadAheadBlocks;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string label(const Config& config) {
    return std::to_string(config.depth) + " x " +
           (config.block >= kMiB ? std::to_string(config.block / kMiB) + " MiB"
                                 : std::to_string(config.block >> 10) + " KiB");
}

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t mib = 1024;
    std::string path;
    int coldRounds = 2;
    int warmRounds = 5;
    int settleMs = 0;
    bool coldBuiltInOnly = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        const char* value = argv[i + 1];
        if (flag == "--mib") mib = std::strtoull(value, nullptr, 10);
        if (flag == "--file") path = value;
        if (flag == "--cold-rounds") coldRounds = std::atoi(value);
        if (flag == "--warm-rounds") warmRounds = std::atoi(value);
        if (flag == "--settle-ms") settleMs = std::atoi(value);
        if (flag == "--cold-built-in") coldBuiltInOnly = std::atoi(value) != 0;
    }
    const bool ownFile = path.empty();
    if (ownFile) path = "/var/tmp/parvola-ring-bench-" + std::to_string(::getpid()) + ".bin";
    if (ownFile) writeFile(path, mib * kMiB);
    auto opened = OpenFile::open(path);
    if (!opened) fail("cannot open " + path);
    const std::uint64_t size = opened->stamp()->size;
    const double mb = static_cast<double>(size) / 1e6;

    double limit = hashLimitSeconds(size);
    for (int i = 0; i < 2; ++i) limit = std::min(limit, hashLimitSeconds(size));
    std::printf(
        "ring bench, %.0f MB file; hash limit (in memory, 1 MiB updates) %.0f ms, %.0f MB/s\n", mb,
        limit * 1e3, mb / limit);

    warm(path);
    std::printf(
        "warm plain read, 1 MiB reads: system CPU into a page-aligned buffer / 16 bytes past "
        "one\n");
    double alignedSys = 1e9, offsetSys = 1e9, alignedWall = 1e9, offsetWall = 1e9;
    for (int round = 0; round < 3; ++round) {
        const auto aligned = plainRead(path, 0);
        const auto offset = plainRead(path, 16);
        alignedSys = std::min(alignedSys, aligned.system);
        offsetSys = std::min(offsetSys, offset.system);
        alignedWall = std::min(alignedWall, aligned.wall);
        offsetWall = std::min(offsetWall, offset.wall);
    }
    std::printf(
        "  aligned %.0f ms system (%.0f ms wall), +16 bytes %.0f ms system (%.0f ms wall): "
        "ratio %.2f\n",
        alignedSys * 1e3, alignedWall * 1e3, offsetSys * 1e3, offsetWall * 1e3,
        offsetSys / alignedSys);

    // Rings of up to 8 MiB, leaving the rest of the 16 MiB bound to the hash, the threads and
    // the page's events.
    const std::vector<Config> configs = {{256 * 1024, 8}, {kMiB, 2},     {kMiB, 4},    {kMiB, 8},
                                         {2 * kMiB, 2},   {2 * kMiB, 4}, {4 * kMiB, 2}};
    // A busy machine moves both figures, so every round measures the hash limit again beside
    // each configuration and each ratio is of one round's own figures.
    std::vector<std::vector<double>> ratios(configs.size()), systems(configs.size());
    for (int round = 0; round < warmRounds; ++round) {
        for (std::size_t i = 0; i < configs.size(); ++i) {
            const double reference = hashLimitSeconds(size);
            double system = 0;
            const double wall = engine(path, configs[i].block, configs[i].depth, &system);
            ratios[i].push_back(reference / wall);
            systems[i].push_back(system);
        }
    }
    std::printf(
        "warm engine, %d rounds: hash limit / engine, each against the limit measured right "
        "before it (goal >= 0.95)\n",
        warmRounds);
    for (std::size_t i = 0; i < configs.size(); ++i) {
        std::printf("  %-12s median %.3f  best %.3f  median system CPU %.0f ms%s\n",
                    label(configs[i]).c_str(), median(ratios[i]),
                    *std::max_element(ratios[i].begin(), ratios[i].end()), median(systems[i]) * 1e3,
                    builtIn(configs[i]) ? "  (built in)" : "");
    }

    if (coldRounds < 1) {
        if (ownFile) ::unlink(path.c_str());
        return 0;
    }
    std::printf(
        "cold engine, each read %d ms after its eviction, best of %d: "
        "engine / max(plain cold read, hash limit) (goal <= 1.1)\n",
        settleMs, coldRounds);
    const auto settle = [&] {
        if (settleMs > 0) ::usleep(static_cast<useconds_t>(settleMs) * 1000);
    };
    // Each configuration's runs alternate with plain reads, all compared with the best plain read.
    double coldRead = 1e9;
    std::vector<std::pair<Config, double>> cold;
    for (const auto& config : configs) {
        if (coldBuiltInOnly && !builtIn(config)) continue;
        double best = 1e9;
        for (int round = 0; round < coldRounds; ++round) {
            evict(path);
            settle();
            coldRead = std::min(coldRead, plainRead(path, 0).wall);
            evict(path);
            settle();
            best = std::min(best, engine(path, config.block, config.depth));
        }
        cold.emplace_back(config, best);
    }
    std::printf("  plain cold read %.0f ms, %.0f MB/s\n", coldRead * 1e3, mb / coldRead);
    for (const auto& [config, best] : cold) {
        std::printf("  %-12s %6.0f ms  ratio %.3f%s\n", label(config).c_str(), best * 1e3,
                    best / std::max(coldRead, limit), builtIn(config) ? "  (built in)" : "");
    }
    if (ownFile) ::unlink(path.c_str());
    return 0;
}
