#include "core/asset_table.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <memory>

#include <brotli/decode.h>

#include "core/siphash.hpp"

namespace parvola {
namespace {

constexpr std::size_t kWindowSize = 4096;

// The decoder's working memory (state and ring buffer, the same few sizes for every request),
// kept per thread for reuse. Freed back to the system, a block that big returns as fresh pages
// on the next request, which cost more than the decoding itself. Only memory is reused here,
// never decoded bytes.
class DecoderMemory {
public:
    DecoderMemory() = default;
    DecoderMemory(const DecoderMemory&) = delete;
    DecoderMemory& operator=(const DecoderMemory&) = delete;
    ~DecoderMemory() {
        for (const Block& block : m_free) std::free(block.start);
    }

    static void* allocate(void* opaque, std::size_t size) {
        return static_cast<DecoderMemory*>(opaque)->take(size);
    }
    static void release(void* opaque, void* address) {
        if (address) static_cast<DecoderMemory*>(opaque)->give(address);
    }

private:
    // Each block starts with its size; the header keeps the caller's bytes 16-byte aligned.
    static constexpr std::size_t kHeader = 16;
    static constexpr std::size_t kMaxKeptBlocks = 16;
    static constexpr std::size_t kMaxKeptBytes = std::size_t{16} << 20;

    struct Block {
        void* start;
        std::size_t size;
    };

    void* take(std::size_t size) {
        const std::size_t total = size + kHeader;
        for (std::size_t i = 0; i < m_free.size(); ++i) {
            if (m_free[i].size != total) continue;
            void* start = m_free[i].start;
            m_keptBytes -= total;
            m_free.erase(m_free.begin() + static_cast<std::ptrdiff_t>(i));
            return static_cast<std::byte*>(start) + kHeader;
        }
        void* start = std::malloc(total);
        if (!start) return nullptr;
        *static_cast<std::size_t*>(start) = total;
        return static_cast<std::byte*>(start) + kHeader;
    }

    void give(void* address) {
        void* start = static_cast<std::byte*>(address) - kHeader;
        const std::size_t total = *static_cast<std::size_t*>(start);
        if (m_free.size() >= kMaxKeptBlocks || m_keptBytes + total > kMaxKeptBytes) {
            std::free(start);
            return;
        }
        m_free.push_back({start, total});
        m_keptBytes += total;
    }

    std::vector<Block> m_free;
    std::size_t m_keptBytes = 0;
};

struct DecoderDeleter {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

// The slot of key, or nothing when the map cannot hold it.
std::optional<std::size_t> slotOf(std::uint64_t hashKey,
                                  std::span<const Displacement> displacements,
                                  std::size_t entryCount, std::string_view key) {
    if (displacements.empty() || entryCount == 0) return std::nullopt;
    return perfectHashSlot(hashKey, displacements, entryCount, key);
}

}  // namespace

std::size_t perfectHashSlot(std::uint64_t hashKey, std::span<const Displacement> displacements,
                            std::size_t entryCount, std::string_view key) {
    const SipHash128 hash = sipHash13x128(0, hashKey, key);
    const auto g = static_cast<std::uint32_t>(hash.h1 >> 32);
    const auto f1 = static_cast<std::uint32_t>(hash.h1);
    const auto f2 = static_cast<std::uint32_t>(hash.h2);
    const auto [d1, d2] = displacements[g % displacements.size()];
    const std::uint32_t mixed = d2 + f1 * d1 + f2;  // wraps in 32 bits on purpose
    return mixed % entryCount;
}

std::optional<std::vector<std::uint8_t>> decodeBrotli(std::span<const std::uint8_t> data) {
    thread_local DecoderMemory memory;
    std::unique_ptr<BrotliDecoderState, DecoderDeleter> state(
        BrotliDecoderCreateInstance(&DecoderMemory::allocate, &DecoderMemory::release, &memory));
    if (!state) return std::nullopt;

    std::vector<std::uint8_t> out;
    out.reserve(data.size());
    std::array<std::uint8_t, kWindowSize> window;
    std::size_t consumed = 0;
    std::size_t availableIn = 0;
    const std::uint8_t* nextIn = nullptr;

    for (;;) {
        if (availableIn == 0 && consumed < data.size()) {
            nextIn = data.data() + consumed;
            availableIn = std::min(kWindowSize, data.size() - consumed);
            consumed += availableIn;
        }
        std::size_t availableOut = window.size();
        std::uint8_t* nextOut = window.data();
        const BrotliDecoderResult result = BrotliDecoderDecompressStream(
            state.get(), &availableIn, &nextIn, &availableOut, &nextOut, nullptr);
        const auto produced = static_cast<std::size_t>(nextOut - window.data());
        if (out.size() + produced > out.capacity()) {
            // Growing fourfold (about Brotli's ratio on text) keeps regrowth and copying to one
            // or two steps for a page asset.
            out.reserve(std::max(out.capacity() * 4, out.size() + produced));
        }
        out.insert(out.end(), window.data(), nextOut);

        switch (result) {
            case BROTLI_DECODER_RESULT_SUCCESS:
                // Bytes after the end of the stream mean the entry is not what the build wrote.
                if (availableIn != 0 || consumed != data.size()) return std::nullopt;
                return out;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
                if (availableIn == 0 && consumed == data.size()) return std::nullopt;
                break;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
                break;
            case BROTLI_DECODER_RESULT_ERROR:
            default:
                return std::nullopt;
        }
    }
}

std::optional<std::vector<std::uint8_t>> findAsset(const AssetTable& table, std::string_view key) {
    const auto slot = slotOf(table.hashKey, table.displacements, table.entries.size(), key);
    if (!slot) return std::nullopt;
    const EmbeddedAsset& entry = table.entries[*slot];
    if (entry.key != key) return std::nullopt;
    return decodeBrotli(entry.data);
}

std::optional<std::span<const PolicyHash>> findPageHashes(const PageHashMap& map,
                                                          std::string_view key) {
    const auto slot = slotOf(map.hashKey, map.displacements, map.entries.size(), key);
    if (!slot) return std::nullopt;
    const PageHashEntry& entry = map.entries[*slot];
    if (entry.key != key) return std::nullopt;
    return entry.hashes;
}

}  // namespace parvola
