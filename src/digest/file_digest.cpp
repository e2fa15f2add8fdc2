#include "digest/file_digest.hpp"

#include <algorithm>
#include <new>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "digest/block_reader.hpp"
#include "digest/hash_thread.hpp"

namespace parvola::digest {
namespace {

DigestError changed(std::string detail) {
    return DigestError{DigestFailure::Changed, std::move(detail)};
}

DigestError unreadable(const Error& error) {
    return DigestError{DigestFailure::Unreadable, error.message};
}

// The cache holds a file in pieces of up to 2 MiB (large folios), and keeps a piece that a let-go
// covers only in part; ranges from one multiple of this to another cover whole pieces.
constexpr std::uint64_t kLetGoStep = std::uint64_t{8} << 20;

// The pages of a run's file from where the last let-go ended up to where the reading got; they
// are let go behind the ring while it reads, and the rest once it has stopped.
class PagesBehind {
public:
    PagesBehind(const OpenFile& file, bool active) : m_file(active ? &file : nullptr) {}
    ~PagesBehind() {
        if (m_read > m_letGo) letGoUpTo((m_read + kLetGoStep - 1) / kLetGoStep * kLetGoStep);
    }
    PagesBehind(const PagesBehind&) = delete;
    PagesBehind& operator=(const PagesBehind&) = delete;

    bool active() const { return m_file != nullptr; }
    void read(std::size_t bytes) { m_read += bytes; }
    // Lets go of the whole steps before offset.
    void letGoUpTo(std::uint64_t offset) {
        const std::uint64_t end = offset / kLetGoStep * kLetGoStep;
        if (m_file == nullptr || end <= m_letGo) return;
        m_file->letGo(m_letGo, end - m_letGo);
        m_letGo = end;
    }

private:
    const OpenFile* m_file;
    std::uint64_t m_read = 0;
    std::uint64_t m_letGo = 0;
};

}  // namespace

bool letsCacheGo(std::uint64_t size, double cachedShare, std::uint64_t memoryBytes) {
    // A file already mostly cached stays as it was: someone had it there before this read, and
    // reading it pushes nothing else out.
    return memoryBytes > 0 && size > memoryBytes / 4 && cachedShare < 0.5;
}

std::expected<FileDigest, DigestError> FileDigest::open(std::filesystem::path path,
                                                        const std::stop_token& stop) {
    auto file = OpenFile::open(path, stop);
    if (!file) return std::unexpected(file.error());
    if (const auto& opened = file->openedStamp()) {
        return FileDigest(std::move(path), std::move(*file), *opened);
    }
    auto stamp = file->stamp(stop);
    if (!stamp) return std::unexpected(stamp.error());
    return FileDigest(std::move(path), std::move(*file), *stamp);
}

// A file that fits in one block is read and hashed on this thread: a reader's thread would cost
// more to start than the whole read, and a small file's digest is waited for.
std::expected<void, DigestError> FileDigest::readSmall(const std::stop_token& stop,
                                                       const HasherList& hashers) {
    const std::uint64_t total = m_stamp.size;
    // One byte more than the stamped size, which tells a file that grew.
    std::vector<std::byte> bytes(static_cast<std::size_t>(total) + 1);
    std::size_t done = 0;
    for (;;) {
        if (stop.stop_requested()) {
            return std::unexpected(DigestError{DigestFailure::Cancelled, "cancelled"});
        }
        auto count = m_file.read(std::span(bytes).subspan(done));
        if (!count) return std::unexpected(count.error());
        if (*count == 0) break;
        done += *count;
        if (done > total) return std::unexpected(changed("the file grew"));
    }
    if (done < total) return std::unexpected(changed("the file ended early"));
    for (const auto& [algorithm, hasher] : hashers) {
        if (auto hashed = hasher->update(std::span(bytes).first(done)); !hashed) {
            return std::unexpected(unreadable(hashed.error()));
        }
    }
    return {};
}

std::expected<Digests, DigestError> FileDigest::run(const std::stop_token& stop,
                                                    const ProgressFn& progress,
                                                    const RunOptions& options) {
    // The last hash runs on this thread, a first one beside it on a thread of its own.
    HasherList hashers;
    if (options.hashes.sha256) hashers.emplace_back(HashAlgorithm::Sha256, nullptr);
    if (options.hashes.sm3) hashers.emplace_back(HashAlgorithm::Sm3, nullptr);
    if (hashers.empty()) {
        return std::unexpected(DigestError{DigestFailure::Unreadable, "no hash was asked for"});
    }
    for (auto& [algorithm, hasher] : hashers) {
        auto made = options.makeHasher(algorithm);
        if (!made) return std::unexpected(unreadable(made.error()));
        hasher = std::move(*made);
    }
    const std::uint64_t total = m_stamp.size;
    if (total < options.blockBytes) {
        if (auto read = readSmall(stop, hashers); !read) return std::unexpected(read.error());
        if (progress && total > 0) progress(total, total);
    } else {
        // Ends both hashes' reading: the caller's stop, or a failure of the one beside.
        std::stop_source halt;
        const std::stop_callback forward(stop, [&halt] { halt.request_stop(); });
        // The cache is sampled only for a file large enough to be let go.
        const bool large = total > options.memoryBytes / 4;
        // Only the reader's thread touches it while the reader lives; it lets go of the rest after.
        PagesBehind behind(
            m_file, large && letsCacheGo(total, m_file.cachedShare(total), options.memoryBytes));
        std::optional<BlockReader> reader;
        // After the reader, so that it is done with its block before the ring goes away. It
        // takes the first hash, SHA-256, the faster one: this thread's progress then lags it.
        std::optional<HashThread> beside;
        try {
            reader.emplace(
                [this, &behind](std::span<std::byte> bytes) {
                    auto count = m_file.read(bytes);
                    if (count) behind.read(*count);
                    return count;
                },
                total, options.blockBytes, kReadAheadBlocks, hashers.size(),
                behind.active()
                    ? BehindFn([&behind](std::uint64_t done) { behind.letGoUpTo(done); })
                    : BehindFn{});
            if (hashers.size() > 1) beside.emplace(*hashers.front().second, *reader, 1, halt);
        } catch (const std::system_error&) {
            return std::unexpected(
                DigestError{DigestFailure::Unreadable, "cannot start reading the file"});
        } catch (const std::bad_alloc&) {
            return std::unexpected(
                DigestError{DigestFailure::Unreadable, "no memory to read the file into"});
        }
        Hasher& hasher = *hashers.back().second;
        std::uint64_t done = 0;
        std::uint64_t reported = 0;
        for (;;) {
            // Ends the run with DigestFailure::Cancelled as soon as stop is requested.
            auto block = reader->next(halt.get_token(), 0);
            if (!block) {
                // Halted by the hash beside, whose failure is what ends the run.
                if (beside && !stop.stop_requested()) {
                    if (auto besideEnd = beside->finish(); !besideEnd) {
                        return std::unexpected(besideEnd.error());
                    }
                }
                return std::unexpected(block.error());
            }
            if (block->empty()) break;
            if (auto hashed = hasher.update(*block); !hashed) {
                return std::unexpected(unreadable(hashed.error()));
            }
            done += block->size();
            reported = beside ? std::min(done, beside->done()) : done;
            if (progress) progress(reported, total);
        }
        if (beside) {
            if (auto besideEnd = beside->finish(); !besideEnd) {
                return std::unexpected(besideEnd.error());
            }
            if (progress && reported < done) progress(done, total);
        }
    }
    // The reader has stopped: every read happened before the file is checked again. The path
    // must still name this very file with the stamp it had: the same device and number is the
    // same file, whose times and size show any change to it, so one query covers a modification,
    // another file renamed over the path and a removal.
    auto named = stampOf(m_path, stop);
    if (!named && named.error().failure == DigestFailure::Cancelled) {
        return std::unexpected(named.error());
    }
    if (!named) return std::unexpected(changed("the file was removed"));
    if (*named != m_stamp) {
        const bool sameFile = named->device == m_stamp.device && named->fileId == m_stamp.fileId &&
                              named->fileIdHigh == m_stamp.fileIdHigh;
        return std::unexpected(
            changed(sameFile ? "the file was modified" : "the file was replaced"));
    }
    if (stop.stop_requested()) {
        return std::unexpected(DigestError{DigestFailure::Cancelled, "cancelled"});
    }
    Digests digests;
    for (auto& [algorithm, hasher] : hashers) {
        auto digest = hasher->finish();
        if (!digest) return std::unexpected(unreadable(digest.error()));
        (algorithm == HashAlgorithm::Sm3 ? digests.sm3 : digests.sha256) = *digest;
    }
    return digests;
}

}  // namespace parvola::digest
