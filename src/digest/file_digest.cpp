#include "digest/file_digest.hpp"

#include <new>
#include <optional>
#include <system_error>
#include <utility>

#include "digest/block_reader.hpp"

namespace parvola::digest {
namespace {

DigestError changed(std::string detail) {
    return DigestError{DigestFailure::Changed, std::move(detail)};
}

DigestError unreadable(const Error& error) {
    return DigestError{DigestFailure::Unreadable, error.message};
}

}  // namespace

std::expected<FileDigest, DigestError> FileDigest::open(std::filesystem::path path,
                                                        const std::stop_token& stop) {
    auto file = OpenFile::open(path, stop);
    if (!file) return std::unexpected(file.error());
    auto stamp = file->stamp(stop);
    if (!stamp) return std::unexpected(stamp.error());
    return FileDigest(std::move(path), std::move(*file), *stamp);
}

std::expected<Sha256Digest, DigestError> FileDigest::run(const std::stop_token& stop,
                                                         const ProgressFn& progress,
                                                         std::size_t blockBytes,
                                                         const MakeHasher& makeHasher) {
    auto hasher = makeHasher();
    if (!hasher) return std::unexpected(unreadable(hasher.error()));
    const std::uint64_t total = m_stamp.size;
    {
        std::optional<BlockReader> reader;
        try {
            reader.emplace([this](std::span<std::byte> bytes) { return m_file.read(bytes); }, total,
                           blockBytes, kReadAheadBlocks);
        } catch (const std::system_error&) {
            return std::unexpected(
                DigestError{DigestFailure::Unreadable, "cannot start reading the file"});
        } catch (const std::bad_alloc&) {
            return std::unexpected(
                DigestError{DigestFailure::Unreadable, "no memory to read the file into"});
        }
        std::uint64_t done = 0;
        for (;;) {
            // Ends the run with DigestFailure::Cancelled as soon as stop is requested.
            auto block = reader->next(stop);
            if (!block) return std::unexpected(block.error());
            if (block->empty()) break;
            if (auto hashed = (*hasher)->update(*block); !hashed) {
                return std::unexpected(unreadable(hashed.error()));
            }
            done += block->size();
            if (progress) progress(done, total);
        }
    }
    // The reader has stopped: every read happened before the file is checked again.
    auto now = m_file.stamp(stop);
    if (!now) return std::unexpected(now.error());
    if (*now != m_stamp) return std::unexpected(changed("the file was modified"));
    // The path must still name this very file: one renamed over it, or a removal, ends the run.
    auto named = stampOf(m_path, stop);
    if (!named && named.error().failure == DigestFailure::Cancelled) {
        return std::unexpected(named.error());
    }
    if (!named) return std::unexpected(changed("the file was removed"));
    if (*named != m_stamp) return std::unexpected(changed("the file was replaced"));
    if (stop.stop_requested()) {
        return std::unexpected(DigestError{DigestFailure::Cancelled, "cancelled"});
    }
    auto digest = (*hasher)->finish();
    if (!digest) return std::unexpected(unreadable(digest.error()));
    return *digest;
}

}  // namespace parvola::digest
