/*
 * Checks the lookup path of the asset table. perfectHashSlot maps a key to a slot from a hash key,
 * a displacement list and a slot count. findAsset uses that slot to find an entry and
 * Brotli-decode its stream, and findPageHashes finds per-page policy hashes the same way. The
 * cases cover exact-match lookups, empty tables, and streams that fail to decode, which must read
 * as absent and leave every other entry readable.
 */
#include "core/asset_table.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "asset_fixture.hpp"

namespace parvola {
namespace {

using testing::brotliCompress;
using testing::bytesOf;
using testing::FixtureTable;

// With one displacement pair and five slots, the three page keys must land in slots 1, 2 and 4,
// which pins the slot function to the layout the table relies on.
TEST(PerfectHashSlot, PlacesThePageKeysWhereTheShippedTableHasThem) {
    const std::vector<Displacement> pairs{{4, 0}};
    constexpr std::uint64_t kHashKey = 0x179eb88ab8e683dULL;
    EXPECT_EQ(perfectHashSlot(kHashKey, pairs, 5, "/index.html"), 1u);
    EXPECT_EQ(perfectHashSlot(kHashKey, pairs, 5, "/assets/index-Dyit8re2.css"), 2u);
    EXPECT_EQ(perfectHashSlot(kHashKey, pairs, 5, "/assets/index-DBgp7m3H.js"), 4u);
}

// Builds deterministic pseudo-random bytes from a 32-bit linear congruential generator, so every
// run gets the same fixture.
std::vector<std::uint8_t> noisyBytes(std::size_t count) {
    // Hardly compressible, so the stream spans several 4,096-byte input windows.
    std::vector<std::uint8_t> bytes(count);
    std::uint32_t state = 12345;
    for (auto& byte : bytes) {
        state = state * 1103515245u + 12345u;
        // The top byte is taken because the low bits of a generator with a power-of-two modulus
        // repeat with short periods.
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
}

TEST(FindAsset, DecodesEveryEntryToItsBytes) {
    const std::vector<std::uint8_t> big = noisyBytes(20000);
    const FixtureTable fixture({{"/index.html", bytesOf("<!doctype html><p>hi")},
                                {"/assets/big.bin", big},
                                {"/empty.txt", {}}});
    // Guards the premise: if the big entry compressed to one window or less, the decode across
    // several windows would go untested.
    ASSERT_GT(brotliCompress(big).size(), 4096u);

    EXPECT_EQ(findAsset(fixture.table(), "/index.html"), bytesOf("<!doctype html><p>hi"));
    EXPECT_EQ(findAsset(fixture.table(), "/assets/big.bin"), big);
    // An empty entry must decode to an empty vector, which is distinct from the absent result a
    // miss gives.
    EXPECT_EQ(findAsset(fixture.table(), "/empty.txt"), std::vector<std::uint8_t>{});
}

TEST(FindAsset, MissesKeysThatAreNotExactlyAnEntry) {
    const FixtureTable fixture({{"/index.html", bytesOf("a")},
                                {"/assets/app.js", bytesOf("b")},
                                {"/logo.svg", bytesOf("c")}});
    // Near misses: a shortened extension, a trailing space, no leading slash, other letter case, a
    // trailing slash, the empty key and the root; lookup never normalises the key.
    for (const char* key : {"/index.htm", "/index.html ", "index.html", "/INDEX.HTML",
                            "/assets/app.js/", "", "/", "/missing.js"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(findAsset(fixture.table(), key));
    }
}

// A default table and a table with displacements but no entries must both miss, rather than index
// into an empty entry list.
TEST(FindAsset, AnEmptyTableHoldsNothing) {
    EXPECT_FALSE(findAsset(AssetTable{}, "/index.html"));
    const std::vector<Displacement> pairs{{1, 0}};
    AssetTable noEntries;
    noEntries.displacements = pairs;
    EXPECT_FALSE(findAsset(noEntries, "/index.html"));
}

TEST(FindAsset, StreamsThatDoNotDecodeCleanlyCountAsAbsent) {
    const std::vector<std::uint8_t> contents = noisyBytes(9000);
    const std::vector<std::uint8_t> stream = brotliCompress(contents);
    std::vector<std::uint8_t> trailing = stream;
    // A complete stream with one extra byte must fail, so the decoder has to reach the end of the
    // stream exactly at the end of the input.
    trailing.push_back(0);

    const struct {
        const char* name;
        std::vector<std::uint8_t> stream;
    } cases[] = {
        {"truncated", {stream.begin(), stream.end() - 1}},
        {"cut in the first window", {stream.begin(), stream.begin() + 100}},
        {"trailing junk", trailing},
        {"garbage", bytesOf("definitely not a brotli stream")},
        {"empty", {}},
    };
    // The empty case is rejected as a stream, unlike /empty.txt above, whose stored stream is the
    // compressed form of zero bytes.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FixtureTable fixture(
            {{"/index.html", bytesOf("ok")}, {"/broken.bin", {}, c.stream, true}});
        EXPECT_FALSE(findAsset(fixture.table(), "/broken.bin"));
        EXPECT_FALSE(decodeBrotli(c.stream));
        // The healthy neighbour still decodes after each failure, so one bad entry does not spoil
        // the table.
        EXPECT_EQ(findAsset(fixture.table(), "/index.html"), bytesOf("ok"));
    }
    // The undamaged stream decodes, which shows that each case fails because of its own damage
    // alone.
    EXPECT_EQ(decodeBrotli(stream), contents);
}

TEST(FindPageHashes, LooksUpLikeTheAssetTable) {
    const std::vector<PolicyHash> indexHashes{{PolicyKind::Script, "'sha256-a'"},
                                              {PolicyKind::Style, "'sha256-b'"}};
    const std::vector<PolicyHash> otherHashes{{PolicyKind::Style, "'sha256-c'"}};
    const std::vector<Displacement> pairs{{1, 0}};
    std::uint64_t hashKey = 1;
    // Tries hash keys in turn until the two pages fall into slots 0 and 1, matching their order in
    // the entries vector that findPageHashes reads by slot.
    while (perfectHashSlot(hashKey, pairs, 2, "/index.html") != 0 ||
           perfectHashSlot(hashKey, pairs, 2, "/other.html") != 1) {
        ++hashKey;
    }
    const std::vector<PageHashEntry> entries{{"/index.html", indexHashes},
                                             {"/other.html", otherHashes}};
    const PageHashMap map{hashKey, pairs, entries};

    const auto found = findPageHashes(map, "/index.html");
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 2u);
    EXPECT_EQ((*found)[1].source, "'sha256-b'");
    EXPECT_EQ((*found)[1].kind, PolicyKind::Style);
    EXPECT_EQ(findPageHashes(map, "/other.html")->front().source, "'sha256-c'");
    EXPECT_FALSE(findPageHashes(map, "/missing.html"));
    // A default map, with no displacements and no entries, misses instead of failing.
    EXPECT_FALSE(findPageHashes(PageHashMap{}, "/index.html"));
}

}  // namespace
}  // namespace parvola
