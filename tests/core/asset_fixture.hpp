#pragma once

// A small asset table built in memory with real Brotli streams, for the lookup and serving tests.

#include <cstdint>
#include <deque>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <brotli/encode.h>

#include "core/asset_table.hpp"

namespace parvola::testing {

inline std::vector<std::uint8_t> bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

inline std::vector<std::uint8_t> brotliCompress(std::span<const std::uint8_t> input) {
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(input.size()) + 16);
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                               input.size(), input.data(), &size, out.data())) {
        throw std::runtime_error("BrotliEncoderCompress failed");
    }
    out.resize(size);
    return out;
}

struct FixtureFile {
    std::string key;
    std::vector<std::uint8_t> contents;
    // Replaces the compressed stream, e.g. with a damaged one.
    std::vector<std::uint8_t> streamOverride = {};
    bool useOverride = false;
};

// Owns the keys and streams that the AssetTable views point into; search finds a hashKey under
// which one displacement pair (1, 0) puts every key in its own slot.
class FixtureTable {
public:
    explicit FixtureTable(std::vector<FixtureFile> files) {
        for (FixtureFile& file : files) {
            m_keys.push_back(file.key);
            m_streams.push_back(file.useOverride ? file.streamOverride
                                                 : brotliCompress(file.contents));
        }
        for (std::uint64_t candidate = 1;; ++candidate) {
            if (candidate > 100000) throw std::runtime_error("no perfect hash for the fixture");
            std::vector<int> owner(m_keys.size(), -1);
            bool distinct = true;
            for (std::size_t i = 0; i < m_keys.size() && distinct; ++i) {
                const std::size_t slot =
                    perfectHashSlot(candidate, m_displacements, m_keys.size(), m_keys[i]);
                distinct = owner[slot] < 0;
                owner[slot] = static_cast<int>(i);
            }
            if (!distinct) continue;
            m_table.hashKey = candidate;
            m_entries.resize(m_keys.size());
            for (std::size_t slot = 0; slot < owner.size(); ++slot) {
                const auto i = static_cast<std::size_t>(owner[slot]);
                m_entries[slot] = EmbeddedAsset{m_keys[i], m_streams[i]};
            }
            break;
        }
        m_table.displacements = m_displacements;
        m_table.entries = m_entries;
    }

    FixtureTable(const FixtureTable&) = delete;
    FixtureTable& operator=(const FixtureTable&) = delete;

    const AssetTable& table() const { return m_table; }

private:
    std::deque<std::string> m_keys;
    std::deque<std::vector<std::uint8_t>> m_streams;
    std::vector<Displacement> m_displacements{{1, 0}};
    std::vector<EmbeddedAsset> m_entries;
    AssetTable m_table;
};

}  // namespace parvola::testing
