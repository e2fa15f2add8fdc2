#include "digest/file_digest.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include "nist_vectors.hpp"

namespace parvola::digest {
namespace {

namespace fs = std::filesystem;

// An example message and its digest as the program shows it.
struct Vector {
    std::string message;
    const char* digest;
};

// GB/T 32905-2016's example messages (appendix A) and their SM3 digests.
const std::vector<Vector>& sm3Vectors() {
    static const std::vector<Vector> kVectors = {
        {"abc", "0x66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0"},
        {"abcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcd",
         "0xdebe9ff92275b8a138604889c18e5a4d6fdb70e5387e5765293dcba39c0c5732"},
    };
    return kVectors;
}

std::string hashText(HashAlgorithm algorithm, const std::string& bytes) {
    auto hasher = Hasher::create(algorithm);
    EXPECT_TRUE(hasher.has_value());
    if (!hasher) return "no hasher";
    EXPECT_TRUE((*hasher)->update(std::as_bytes(std::span(bytes.data(), bytes.size()))));
    const auto digest = (*hasher)->finish();
    return digest ? digestText(*digest) : "failed";
}
std::string sha256Text(const std::string& bytes) { return hashText(HashAlgorithm::Sha256, bytes); }
std::string sm3Text(const std::string& bytes) { return hashText(HashAlgorithm::Sm3, bytes); }

// The real hasher, failing where it is told to: at the nth update (from 1), or at the finish.
class FailingHasher final : public Hasher {
public:
    FailingHasher(std::unique_ptr<Hasher> real, int failingUpdate, bool failingFinish)
        : m_real(std::move(real)), m_failingUpdate(failingUpdate), m_failingFinish(failingFinish) {}
    std::expected<void, Error> update(std::span<const std::byte> bytes) override {
        if (++m_updates == m_failingUpdate) return std::unexpected(Error{"update refused"});
        return m_real->update(bytes);
    }
    std::expected<Digest256, Error> finish() override {
        if (m_failingFinish) return std::unexpected(Error{"finish refused"});
        return m_real->finish();
    }

private:
    std::unique_ptr<Hasher> m_real;
    int m_updates = 0;
    const int m_failingUpdate;
    const bool m_failingFinish;
};

std::int64_t changeTimeNs(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_ctim.tv_sec * 1'000'000'000LL + info.st_ctim.tv_nsec;
}

// Rewrites the file and puts its modification time back, as `touch -d` would, until the change
// time (which no one can set) has moved: the file system's clock may be coarser than the test.
void rewriteKeepingTheTime(const fs::path& path, const std::function<void()>& rewrite) {
    const auto changedBefore = changeTimeNs(path);
    const auto modified = fs::last_write_time(path);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        rewrite();
        fs::last_write_time(path, modified);
        if (changeTimeNs(path) != changedBefore) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ADD_FAILURE() << "the change time never moved";
}

class FileDigestTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "parvola-digest-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Writes a fixture dated an hour back, so that a change made during a test always moves
    // the modification time, however coarse the file system's clock is.
    fs::path write(const std::string& name, const std::string& bytes) {
        fs::path path = m_dir / name;
        std::ofstream(path, std::ios::binary) << bytes;
        fs::last_write_time(path, fs::last_write_time(path) - std::chrono::hours(1));
        return path;
    }

    // The digests' texts, SHA-256's first, then SM3's after a space when it was asked for.
    std::expected<std::string, DigestError> digestOf(const fs::path& path,
                                                     std::size_t blockBytes = kReadBlockBytes,
                                                     const ProgressFn& progress = {},
                                                     const std::stop_token& stop = {},
                                                     Hashes hashes = {}) {
        auto run = FileDigest::open(path);
        if (!run) return std::unexpected(run.error());
        auto digests = run->run(stop, progress, {.hashes = hashes, .blockBytes = blockBytes});
        if (!digests) return std::unexpected(digests.error());
        std::string text;
        if (digests->sha256) text = digestText(*digests->sha256);
        if (digests->sm3) text += (text.empty() ? "" : " ") + digestText(*digests->sm3);
        return text;
    }

    fs::path m_dir;
};

TEST(Sha256, MatchesNistVectors) {
    for (const auto& vector : nistVectors()) {
        SCOPED_TRACE(vector.message.substr(0, 16));
        EXPECT_EQ(sha256Text(vector.message), vector.digest);
    }
}

TEST_F(FileDigestTest, GivesTheNistDigestsOfFilesReadInBlocksOfAnySize) {
    int index = 0;
    for (const auto& vector : nistVectors()) {
        const auto path = write("vector" + std::to_string(index++), vector.message);
        for (std::size_t block : {std::size_t{1}, std::size_t{3}, std::size_t{55}, std::size_t{64},
                                  std::size_t{4096}, kReadBlockBytes}) {
            if (block == 1 && vector.message.size() > 1000) continue;
            SCOPED_TRACE(testing::Message() << vector.message.size() << " bytes, block " << block);
            EXPECT_EQ(digestOf(path, block).value_or("failed"), vector.digest);
        }
    }
}

TEST_F(FileDigestTest, HashesExactlyTheFileAroundTheBlockBoundaries) {
    constexpr std::size_t kBlock = 64;
    constexpr std::size_t kRing = kReadAheadBlocks * kBlock;
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, kBlock - 1, kBlock, kBlock + 1,
                             2 * kBlock, 2 * kBlock + 1, kRing, kRing + 1, 3 * kRing}) {
        SCOPED_TRACE(size);
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + 1);
        const auto path = write("sized" + std::to_string(size), bytes);
        std::vector<std::uint64_t> reported;
        const auto digest = digestOf(path, kBlock, [&](std::uint64_t done, std::uint64_t total) {
            EXPECT_EQ(total, size);
            reported.push_back(done);
        });
        EXPECT_EQ(digest.value_or("failed"), sha256Text(bytes));
        ASSERT_EQ(reported.size(), (size + kBlock - 1) / kBlock);
        if (!reported.empty()) {
            EXPECT_EQ(reported.back(), size);
        }
    }
}

TEST_F(FileDigestTest, StampsTheOpenFile) {
    const auto path = write("stamped.pdf", "12345");
    auto run = FileDigest::open(path);
    ASSERT_TRUE(run.has_value());
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(run->stamp().size, 5u);
    EXPECT_EQ(run->stamp().fileId, info.st_ino);
    EXPECT_EQ(run->stamp().modifiedNs,
              info.st_mtim.tv_sec * 1'000'000'000LL + info.st_mtim.tv_nsec);
    EXPECT_EQ(run->stamp().changedNs, changeTimeNs(path));
}

TEST_F(FileDigestTest, RefusesWhatIsNoRegularFile) {
    const fs::path fifo = m_dir / "pipe.zip";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(m_dir / "folder.zip");
    const struct {
        fs::path path;
        DigestFailure failure;
    } cases[] = {
        {m_dir / "folder.zip", DigestFailure::NotAFile},
        {fifo, DigestFailure::NotAFile},  // must not block waiting for a writer
        {"/dev/zero", DigestFailure::NotAFile},
        {m_dir / "absent.zip", DigestFailure::Missing},
        {m_dir / "absent" / "below.zip", DigestFailure::Missing},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.path);
        auto run = FileDigest::open(each.path);
        ASSERT_FALSE(run.has_value());
        EXPECT_EQ(run.error().failure, each.failure);
    }
}

// A read error on the reader's thread ends the run as one on the run's own would.
TEST_F(FileDigestTest, GivesNoDigestForAFileThatCannotBeRead) {
    // A regular file of size 0 whose first byte cannot be read: the reader's look past the end
    // fails.
    const auto digest = digestOf("/proc/self/mem");
    ASSERT_FALSE(digest.has_value());
    EXPECT_EQ(digest.error().failure, DigestFailure::Unreadable) << digest.error().detail;
}

TEST_F(FileDigestTest, StopsBetweenBlocksWhenCancelled) {
    const auto path = write("long.zip", std::string(std::size_t{10} * 64, 'x'));
    for (const Hashes hashes : {Hashes{}, Hashes{.sha256 = true, .sm3 = true}}) {
        SCOPED_TRACE(hashes.sm3 ? "with SM3" : "SHA-256 alone");
        std::stop_source stop;
        int blocks = 0;
        const auto digest = digestOf(
            path, 64,
            [&](std::uint64_t, std::uint64_t) {
                if (++blocks == 2) stop.request_stop();
            },
            stop.get_token(), hashes);
        ASSERT_FALSE(digest.has_value());
        EXPECT_EQ(digest.error().failure, DigestFailure::Cancelled);
        EXPECT_EQ(blocks, 2);
    }
}

// Whatever step of either hash fails, the run ends as unreadable and never hands out a digest
// of the bytes a hasher did take in (a zeroed one, or that of a shorter message), nor the other
// hash's digest alone.
TEST_F(FileDigestTest, GivesNoDigestWhenAHasherFails) {
    const std::string bytes(std::size_t{5} * 64 + 3, 'h');
    const auto path = write("hashed.pdf", bytes);
    const struct {
        const char* what;
        bool failingCreate;
        int failingUpdate;
        bool failingFinish;
    } cases[] = {
        {"no hasher", true, 0, false},
        {"the first update", false, 1, false},
        {"an update in the middle", false, 3, false},
        {"the last update", false, 6, false},
        {"the finish", false, 0, true},
        {"nothing", false, 0, false},
    };
    const struct {
        const char* what;
        Hashes hashes;
        HashAlgorithm failing;
    } runs[] = {
        {"SHA-256 alone", {.sha256 = true, .sm3 = false}, HashAlgorithm::Sha256},
        {"SHA-256 beside SM3", {.sha256 = true, .sm3 = true}, HashAlgorithm::Sha256},
        {"SM3 beside SHA-256", {.sha256 = true, .sm3 = true}, HashAlgorithm::Sm3},
    };
    for (const auto& run : runs) {
        for (const auto& each : cases) {
            SCOPED_TRACE(testing::Message() << run.what << " fails at " << each.what);
            auto opened = FileDigest::open(path);
            ASSERT_TRUE(opened.has_value());
            const MakeHasher makeHasher =
                [&](HashAlgorithm algorithm) -> std::expected<std::unique_ptr<Hasher>, Error> {
                const bool failing = algorithm == run.failing;
                if (failing && each.failingCreate) return std::unexpected(Error{"no provider"});
                auto real = Hasher::create(algorithm);
                if (!real || !failing) return real;
                return std::make_unique<FailingHasher>(std::move(*real), each.failingUpdate,
                                                       each.failingFinish);
            };
            const auto digests = opened->run(
                {}, {}, {.hashes = run.hashes, .blockBytes = 64, .makeHasher = makeHasher});
            if (!each.failingCreate && each.failingUpdate == 0 && !each.failingFinish) {
                ASSERT_TRUE(digests.has_value());
                EXPECT_EQ(digestText(*digests->sha256), sha256Text(bytes));
                EXPECT_EQ(digests->sm3.has_value(), run.hashes.sm3);
                if (digests->sm3) {
                    EXPECT_EQ(digestText(*digests->sm3), sm3Text(bytes));
                }
                continue;
            }
            ASSERT_FALSE(digests.has_value());
            EXPECT_EQ(digests.error().failure, DigestFailure::Unreadable);
            EXPECT_FALSE(digests.error().detail.empty());
        }
    }
}

TEST(Sm3, MatchesTheGbT32905Examples) {
    for (const auto& vector : sm3Vectors()) {
        SCOPED_TRACE(vector.message);
        EXPECT_EQ(sm3Text(vector.message), vector.digest);
    }
}

// One read feeds both hashes: each gives the digest it gives alone, whatever the block size and
// wherever the file ends against the blocks and the ring; SM3 can also be asked for alone.
TEST_F(FileDigestTest, GivesBothDigestsOfOneRead) {
    constexpr std::size_t kBlock = 64;
    constexpr std::size_t kRing = kReadAheadBlocks * kBlock;
    std::vector<std::string> messages;
    for (const auto& vector : sm3Vectors()) messages.push_back(vector.message);
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, kBlock - 1, kBlock + 1, kRing,
                             kRing + 1, 3 * kRing + 5}) {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 13 + 5);
        messages.push_back(bytes);
    }
    int index = 0;
    for (const auto& message : messages) {
        const auto path = write("both" + std::to_string(index++), message);
        for (std::size_t block : {std::size_t{3}, kBlock, kReadBlockBytes}) {
            SCOPED_TRACE(testing::Message() << message.size() << " bytes, block " << block);
            std::uint64_t lastDone = 0;
            EXPECT_EQ(
                digestOf(path, block, [&](std::uint64_t done, std::uint64_t) { lastDone = done; },
                         {}, {.sha256 = true, .sm3 = true})
                    .value_or("failed"),
                sha256Text(message) + " " + sm3Text(message));
            EXPECT_EQ(lastDone, message.size());
            EXPECT_EQ(
                digestOf(path, block, {}, {}, {.sha256 = false, .sm3 = true}).value_or("failed"),
                sm3Text(message));
        }
    }
    EXPECT_EQ(
        digestOf(write("vector", "abc"), kReadBlockBytes, {}, {}, {.sha256 = true, .sm3 = true})
            .value_or("failed"),
        std::string(nistVectors()[1].digest) + " " + sm3Vectors()[0].digest);
}

// What this process read from the file system so far, in bytes, by the kernel's own count.
std::uint64_t bytesReadByThisProcess() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") return value;
    }
    ADD_FAILURE() << "no rchar in /proc/self/io";
    return 0;
}

std::string firstWordOf(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
        ::pclose(pipe);
    }
    return out.substr(0, out.find_first_of(" \n"));
}

// A file of a few blocks digested with both hashes is read once, and its digests are the ones
// sha256sum and `openssl dgst -sm3` give for it.
TEST_F(FileDigestTest, ReadsTheFileOnceForBothDigestsAsTheToolsGiveThem) {
    constexpr std::size_t kSize = 3 * kReadBlockBytes + 12345;
    std::string bytes(kSize, '\0');
    std::uint32_t state = 2463534242u;
    for (auto& byte : bytes) {
        state ^= state << 13, state ^= state >> 17, state ^= state << 5;
        byte = static_cast<char>(state);
    }
    const auto path = write("evidence file.pdf", bytes);
    const std::uint64_t before = bytesReadByThisProcess();
    const auto digests = digestOf(path, kReadBlockBytes, {}, {}, {.sha256 = true, .sm3 = true});
    const std::uint64_t read = bytesReadByThisProcess() - before;
    EXPECT_GE(read, kSize);
    EXPECT_LT(read, kSize + kSize / 4) << "the file was read more than once";
    const std::string quoted = "'" + path.string() + "'";
    const auto sha256sum = firstWordOf("sha256sum -b " + quoted);
    // `-r` puts the digest first, as sha256sum does.
    const auto openssl = firstWordOf("openssl dgst -sm3 -r " + quoted);
    ASSERT_EQ(sha256sum.size(), 64u);
    ASSERT_EQ(openssl.size(), 64u);
    EXPECT_EQ(digests.value_or("failed"), "0x" + sha256sum + " 0x" + openssl);
}

// Each case changes the file after the first block was hashed, while the reader may be some
// blocks ahead; none may give a digest.
TEST_F(FileDigestTest, GivesNoDigestForAFileThatChangesWhileRead) {
    const std::string original(std::size_t{16} * 64, 'o');
    const struct {
        const char* what;
        std::function<void(const fs::path&, const fs::path& dir)> change;
    } cases[] = {
        {"grows",
         [](const fs::path& p, const fs::path&) {
             std::ofstream(p, std::ios::binary | std::ios::app) << "more";
         }},
        {"grows after the last block",
         [](const fs::path& p, const fs::path&) {
             std::ofstream(p, std::ios::binary | std::ios::app)
                 << std::string(std::size_t{3} * 64 + 1, 'm');
         }},
        {"shrinks behind the reader",
         [](const fs::path& p, const fs::path&) { fs::resize_file(p, 64); }},
        {"shrinks ahead of the reader",
         [](const fs::path& p, const fs::path&) { fs::resize_file(p, std::size_t{12} * 64); }},
        {"is rewritten in place",
         [](const fs::path& p, const fs::path&) {
             std::fstream(p, std::ios::binary | std::ios::in | std::ios::out) << "X";
         }},
        {"is rewritten in place with its modification time put back",
         [](const fs::path& p, const fs::path&) {
             rewriteKeepingTheTime(p, [&] {
                 std::fstream(p, std::ios::binary | std::ios::in | std::ios::out) << "X";
             });
         }},
        {"is truncated and rewritten to its size with its modification time put back",
         [&](const fs::path& p, const fs::path&) {
             rewriteKeepingTheTime(p, [&] {
                 std::ofstream(p, std::ios::binary | std::ios::trunc)
                     << std::string(original.size(), 'r');
             });
         }},
        {"is replaced",
         [&](const fs::path& p, const fs::path& dir) {
             std::ofstream(dir / "other", std::ios::binary) << original;
             fs::rename(dir / "other", p);
         }},
        {"is removed", [](const fs::path& p, const fs::path&) { fs::remove(p); }},
    };
    // In blocks through the reader's ring, and whole in one read as a file smaller than a block.
    for (const std::size_t block : {std::size_t{64}, kReadBlockBytes}) {
        for (const Hashes hashes : {Hashes{}, Hashes{.sha256 = true, .sm3 = true}}) {
            for (const auto& each : cases) {
                SCOPED_TRACE(testing::Message() << each.what << (hashes.sm3 ? ", with SM3" : "")
                                                << ", block " << block);
                const auto path = write("changing.pdf", original);
                bool changed = false;
                const auto digest = digestOf(
                    path, block,
                    [&](std::uint64_t, std::uint64_t) {
                        if (!changed) each.change(path, m_dir);
                        changed = true;
                    },
                    {}, hashes);
                ASSERT_FALSE(digest.has_value()) << *digest;
                EXPECT_EQ(digest.error().failure, DigestFailure::Changed) << digest.error().detail;
                fs::remove(path);
            }
        }
    }
}

// The share of the pages of the file's first `bytes` (all of it by default) in the system's
// cache, asked for every page.
double residentShare(const fs::path& path, std::size_t bytes = 0) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    const auto size = bytes != 0 ? bytes : static_cast<std::size_t>(fs::file_size(path));
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    EXPECT_NE(map, MAP_FAILED);
    std::vector<unsigned char> resident((size + page - 1) / page);
    EXPECT_EQ(::mincore(map, size, resident.data()), 0);
    ::munmap(map, size);
    const auto cached = std::ranges::count_if(resident, [](unsigned char r) { return r & 1; });
    return static_cast<double>(cached) / static_cast<double>(resident.size());
}

// Puts the whole file in the cache, or takes it out, and says whether that worked.
bool makeCached(const fs::path& path, bool cached) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    if (cached) {
        std::vector<char> buffer(1 << 16);
        while (::read(fd, buffer.data(), buffer.size()) > 0) {
        }
    } else {
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    }
    ::close(fd);
    const double share = residentShare(path);
    return cached ? share > 0.9 : share < 0.1;
}

// The memory the run is told of stands in for the machine's, so that a file of a few MiB counts
// as large: a read lets go of the pages behind it, while it reads, only for a file larger than a
// quarter of memory that was not in the cache before, and gives the same digest either way.
TEST_F(FileDigestTest, LetsTheCacheGoOnlyForALargeFileNotCachedBefore) {
    constexpr std::uint64_t kMiB = 1 << 20;
    constexpr std::size_t kSize = 64 * kMiB + 4321;
    std::string bytes(kSize, '\0');
    std::uint32_t state = 88675123u;
    for (auto& byte : bytes) {
        state ^= state << 13, state ^= state >> 17, state ^= state << 5;
        byte = static_cast<char>(state);
    }
    const auto path = write("large.zip", bytes);
    const auto expected = sha256Text(bytes);
    struct Case {
        const char* what;
        std::uint64_t memory;
        bool cachedBefore;
        bool cachedAfter;
    };
    const Case cases[] = {
        {"larger than a quarter of memory, not cached: let go", 128 * kMiB, false, false},
        {"larger, but cached before the read: left as it was", 128 * kMiB, true, true},
        {"no larger than a quarter of memory: cached as any read", 260 * kMiB, false, true},
        {"memory not known: cached as any read", 0, false, true},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        if (!makeCached(path, each.cachedBefore)) {
            GTEST_SKIP() << "this file system does not let its cache be dropped (tmpfs?)";
        }
        auto run = FileDigest::open(path);
        ASSERT_TRUE(run.has_value());
        // Three quarters in, the first quarter is well behind the ring.
        double firstQuarter = -1;
        const auto digests = run->run({},
                                      [&](std::uint64_t done, std::uint64_t) {
                                          if (firstQuarter < 0 && done >= 48 * kMiB) {
                                              firstQuarter = residentShare(path, 16 * kMiB);
                                          }
                                      },
                                      {.memoryBytes = each.memory});
        ASSERT_TRUE(digests.has_value());
        EXPECT_EQ(digestText(*digests->sha256), expected);
        const double after = residentShare(path);
        if (each.cachedAfter) {
            EXPECT_GT(firstQuarter, 0.9);
            EXPECT_GT(after, 0.9);
        } else {
            EXPECT_LT(firstQuarter, 0.05);
            EXPECT_LT(after, 0.05);
        }
    }
}

}  // namespace
}  // namespace parvola::digest
