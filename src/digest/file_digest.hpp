#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

#include "digest/file_source.hpp"
#include "digest/hasher.hpp"

namespace parvola::digest {

// Bytes per read: large enough that the system call costs nothing beside the hash, small enough
// that memory stays flat for any file size.
inline constexpr std::size_t kReadBlockBytes = std::size_t{1} << 20;
// Blocks in the reader's ring: the one being hashed and those read ahead of it.
inline constexpr std::size_t kReadAheadBlocks = 4;

// Makes the hashers of a run; tests hand in one that fails.
using MakeHasher =
    std::function<std::expected<std::unique_ptr<Hasher>, Error>(HashAlgorithm algorithm)>;

// Which hashes one read of the file feeds; at least one.
struct Hashes {
    bool sha256 = true;
    bool sm3 = false;
};

// The digests of a run, one for each hash it was asked for.
struct Digests {
    std::optional<Digest256> sha256;
    std::optional<Digest256> sm3;
};

struct RunOptions {
    Hashes hashes{};
    std::size_t blockBytes = kReadBlockBytes;
    MakeHasher makeHasher = Hasher::create;
    // The memory the system's file cache shares with everything else (0: leave the cache be).
    // A file larger than a quarter of it, and not mostly in the cache already, is read with the
    // pages behind the read let go, so that reading it does not push everyone else's out.
    std::uint64_t memoryBytes = systemMemoryBytes();
};

// Whether a run lets go of the pages it has read: a file of `size` bytes, `cachedShare` of it
// in the cache before the read, with `memoryBytes` of memory.
bool letsCacheGo(std::uint64_t size, double cachedShare, std::uint64_t memoryBytes);

// Called after every block, on run()'s thread, with the bytes hashed so far and the file's size.
using ProgressFn = std::function<void(std::uint64_t done, std::uint64_t total)>;

// One digest of one file. open() takes hold of the file and its stamp, so the caller can name
// the file before any byte is read; run() then reads it front to back, once, on any thread,
// with a reader thread of its own keeping the next blocks filled while it hashes.
// A digest is given only for exactly stamp().size bytes of a file that neither changed nor
// moved away between open() and the end of run(); the threading is the caller's.
class FileDigest {
public:
    // stop gives up on an open that hangs (see OpenFile::open).
    static std::expected<FileDigest, DigestError> open(std::filesystem::path path,
                                                       const std::stop_token& stop = {});

    const std::filesystem::path& path() const { return m_path; }
    const FileStamp& stamp() const { return m_stamp; }

    // Checks stop between blocks; a stopped run ends with DigestFailure::Cancelled. A hasher
    // that fails ends it as DigestFailure::Unreadable: no digest is better than a wrong one, and
    // none is given unless every hash asked for gave one. With two hashes, each block is read
    // once and hashed by both at the same time, the second on a thread of its own.
    std::expected<Digests, DigestError> run(const std::stop_token& stop, const ProgressFn& progress,
                                            const RunOptions& options = {});

private:
    using HasherList = std::vector<std::pair<HashAlgorithm, std::unique_ptr<Hasher>>>;

    FileDigest(std::filesystem::path path, OpenFile file, FileStamp stamp)
        : m_path(std::move(path)), m_file(std::move(file)), m_stamp(stamp) {}

    // Reads a file smaller than one block whole and feeds it to every hasher.
    std::expected<void, DigestError> readSmall(const std::stop_token& stop,
                                               const HasherList& hashers);

    std::filesystem::path m_path;
    OpenFile m_file;
    FileStamp m_stamp;
};

}  // namespace parvola::digest
