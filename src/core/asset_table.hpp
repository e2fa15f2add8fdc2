#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace parvola {

// One compiled-in page file: its canonical key and its bytes as a raw Brotli stream.
struct EmbeddedAsset {
    std::string_view key;
    std::span<const std::uint8_t> data;
};

enum class PolicyKind : std::uint8_t { Script = 0, Style = 1 };

// A content-security-policy hash source such as "'sha256-…='".
struct PolicyHash {
    PolicyKind kind;
    std::string_view source;
};

using Displacement = std::pair<std::uint32_t, std::uint32_t>;

// The per-page policy hashes: a perfect-hash map of the same shape as the asset table.
struct PageHashEntry {
    std::string_view key;
    std::span<const PolicyHash> hashes;
};

struct PageHashMap {
    std::uint64_t hashKey = 0;
    std::span<const Displacement> displacements;
    std::span<const PageHashEntry> entries;
};

// The constant table of page files written by the build; lookups decode anew every time.
struct AssetTable {
    std::uint64_t hashKey = 0;
    std::span<const Displacement> displacements;
    std::span<const EmbeddedAsset> entries;
    std::span<const PolicyHash> globalHashes;
    PageHashMap pageHashes;
};

// The slot the perfect hash gives key (entryCount > 0, displacements not empty).
std::size_t perfectHashSlot(std::uint64_t hashKey, std::span<const Displacement> displacements,
                            std::size_t entryCount, std::string_view key);

// The decompressed bytes of the entry with exactly this canonical key; nothing when absent or
// undecodable.
std::optional<std::vector<std::uint8_t>> findAsset(const AssetTable& table, std::string_view key);

// Decodes one raw Brotli stream through 4,096-byte windows into a buffer that starts at the
// compressed size; nothing when the stream is corrupt, cut short or followed by stray bytes.
std::optional<std::vector<std::uint8_t>> decodeBrotli(std::span<const std::uint8_t> data);

// The policy hashes of one HTML asset, or nothing.
std::optional<std::span<const PolicyHash>> findPageHashes(const PageHashMap& map,
                                                          std::string_view key);

}  // namespace parvola
