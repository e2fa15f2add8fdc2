#include "digest/file_digest.hpp"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace parvola::digest {
namespace {

DigestError changed(std::string detail) {
    return DigestError{DigestFailure::Changed, std::move(detail)};
}

}  // namespace

std::expected<FileDigest, DigestError> FileDigest::open(std::filesystem::path path) {
    auto file = OpenFile::open(path);
    if (!file) return std::unexpected(file.error());
    auto stamp = file->stamp();
    if (!stamp) return std::unexpected(stamp.error());
    return FileDigest(std::move(path), std::move(*file), *stamp);
}

std::expected<Sha256Digest, DigestError> FileDigest::run(const std::stop_token& stop,
                                                         const ProgressFn& progress,
                                                         std::size_t blockBytes) {
    auto hasher = Sha256::create();
    if (!hasher) {
        return std::unexpected(DigestError{DigestFailure::Unreadable, hasher.error().message});
    }
    std::vector<std::byte> block(std::max<std::size_t>(blockBytes, 1));
    const std::uint64_t total = m_stamp.size;
    std::uint64_t done = 0;
    while (done < total) {
        if (stop.stop_requested()) {
            return std::unexpected(DigestError{DigestFailure::Cancelled, "cancelled"});
        }
        const auto wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), total - done));
        auto count = m_file.read(std::span(block.data(), wanted));
        if (!count) return std::unexpected(count.error());
        if (*count == 0) return std::unexpected(changed("the file ended early"));
        (*hasher)->update(std::span(block.data(), *count));
        done += *count;
        if (progress) progress(done, total);
    }
    // Exactly the stamped size was hashed; a byte more means the file grew.
    auto extra = m_file.read(std::span(block.data(), 1));
    if (!extra) return std::unexpected(extra.error());
    if (*extra != 0) return std::unexpected(changed("the file grew"));

    auto now = m_file.stamp();
    if (!now) return std::unexpected(now.error());
    if (*now != m_stamp) return std::unexpected(changed("the file was modified"));
    // The path must still name this very file: one renamed over it, or a removal, ends the run.
    auto named = stampOf(m_path);
    if (!named) return std::unexpected(changed("the file was removed"));
    if (*named != m_stamp) return std::unexpected(changed("the file was replaced"));
    if (stop.stop_requested()) {
        return std::unexpected(DigestError{DigestFailure::Cancelled, "cancelled"});
    }
    return (*hasher)->finish();
}

}  // namespace parvola::digest
