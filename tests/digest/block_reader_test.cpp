#include "digest/block_reader.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace parvola::digest {
namespace {

using namespace std::chrono_literals;

std::byte byteAt(std::uint64_t offset) { return static_cast<std::byte>(offset * 7 + 1); }

// A file the reader reads through a script: `length` bytes of a known pattern (which may differ
// from the size the reader was told, as when a file changes), an error at one read, and a gate
// that holds reads back until it opens. It records every read asked of it.
class ScriptedFile {
public:
    explicit ScriptedFile(std::uint64_t length) : m_length(length) {}

    void failAtRead(std::size_t index) { m_failAt = index; }
    void closeGate() { m_gateOpen = false; }
    void openGate() {
        {
            std::scoped_lock lock(m_mutex);
            m_gateOpen = true;
        }
        m_changed.notify_all();
    }

    ReadFn reader() {
        return [this](std::span<std::byte> bytes) -> std::expected<std::size_t, DigestError> {
            std::unique_lock lock(m_mutex);
            const std::size_t index = m_asked.size();
            m_asked.push_back(bytes.size());
            m_pageOffsets.push_back(reinterpret_cast<std::uintptr_t>(bytes.data()) %
                                    PageBuffer::pageBytes());
            m_changed.notify_all();
            m_changed.wait(lock, [&] { return m_gateOpen; });
            if (m_failAt == index) {
                return std::unexpected(DigestError{DigestFailure::Unreadable, "read error"});
            }
            const auto count = static_cast<std::size_t>(
                std::min<std::uint64_t>(bytes.size(), m_length - std::min(m_length, m_offset)));
            for (std::size_t i = 0; i < count; ++i) bytes[i] = byteAt(m_offset + i);
            m_offset += count;
            return count;
        };
    }

    // Waits until `count` reads were asked for; false if that took longer than a test should.
    bool waitForReads(std::size_t count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 10s, [&] { return m_asked.size() >= count; });
    }
    std::vector<std::size_t> asked() {
        std::scoped_lock lock(m_mutex);
        return m_asked;
    }
    // How far past a page boundary each read's buffer started.
    std::vector<std::uintptr_t> pageOffsets() {
        std::scoped_lock lock(m_mutex);
        return m_pageOffsets;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::uint64_t m_length;
    std::uint64_t m_offset = 0;
    std::optional<std::size_t> m_failAt;
    bool m_gateOpen = true;
    std::vector<std::size_t> m_asked;
    std::vector<std::uintptr_t> m_pageOffsets;
};

bool holdsPattern(std::span<const std::byte> block, std::uint64_t offset) {
    for (std::size_t i = 0; i < block.size(); ++i) {
        if (block[i] != byteAt(offset + i)) return false;
    }
    return true;
}

constexpr std::size_t kBlock = 16;
constexpr std::size_t kDepth = 3;

// Exactly the size in blocks, then one byte more to see the file end there: for the empty file,
// a single block, a whole number of blocks, and sizes either side of them.
TEST(BlockReader, AsksForExactlyTheSizeAndOneByteMore) {
    const struct {
        std::uint64_t size;
        std::vector<std::size_t> asked;
    } cases[] = {
        {0, {1}},
        {1, {1, 1}},
        {kBlock, {kBlock, 1}},
        {kBlock + 1, {kBlock, 1, 1}},
        {kBlock * kDepth, {kBlock, kBlock, kBlock, 1}},
        {kBlock * kDepth * 2, {kBlock, kBlock, kBlock, kBlock, kBlock, kBlock, 1}},
        {kBlock * 2 - 1, {kBlock, kBlock - 1, 1}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.size);
        ScriptedFile file(each.size);
        std::uint64_t offset = 0;
        {
            BlockReader reader(file.reader(), each.size, kBlock, kDepth);
            for (;;) {
                auto block = reader.next({});
                ASSERT_TRUE(block.has_value()) << block.error().detail;
                if (block->empty()) break;
                EXPECT_TRUE(holdsPattern(*block, offset));
                offset += block->size();
            }
        }
        EXPECT_EQ(offset, each.size);
        EXPECT_EQ(file.asked(), each.asked);
    }
}

// Every block is read into memory that starts on a page boundary, whatever the block size: the
// system copies out of its cache into anything else at about three times the cost.
TEST(BlockReader, ReadsEveryBlockIntoWholePages) {
    const std::size_t page = PageBuffer::pageBytes();
    for (const std::size_t block : {std::size_t{1}, kBlock, page - 1, page, page + 1, page * 3}) {
        for (const std::uint64_t size : {std::uint64_t{1}, std::uint64_t{block} * kDepth * 2 + 1}) {
            SCOPED_TRACE(testing::Message() << "block " << block << ", size " << size);
            ScriptedFile file(size);
            BlockReader reader(file.reader(), size, block, kDepth);
            std::expected<std::span<const std::byte>, DigestError> next;
            while ((next = reader.next({})) && !next->empty()) {
                EXPECT_EQ(reinterpret_cast<std::uintptr_t>(next->data()) % page, 0u);
            }
            ASSERT_TRUE(next.has_value());
            auto offsets = file.pageOffsets();
            offsets.pop_back();  // the one byte past the end, which no block holds
            EXPECT_EQ(offsets, std::vector<std::uintptr_t>(offsets.size(), 0));
        }
    }
}

// While the consumer holds a block, the reader fills the rest of the ring and then waits: it
// never runs more than the ring ahead and never overwrites the block being hashed.
TEST(BlockReader, ReadsAheadByTheRingAndNoFurther) {
    constexpr std::size_t kBlocks = 10;
    ScriptedFile file(kBlock * kBlocks);
    BlockReader reader(file.reader(), kBlock * kBlocks, kBlock, kDepth);
    for (std::size_t index = 0; index < kBlocks; ++index) {
        SCOPED_TRACE(index);
        auto block = reader.next({});
        ASSERT_TRUE(block.has_value());
        // Once the last block is read, the look past the end needs no slot.
        const std::size_t ahead = index + kDepth >= kBlocks ? kBlocks + 1 : index + kDepth;
        ASSERT_TRUE(file.waitForReads(ahead));
        std::this_thread::sleep_for(2ms);  // a reader that ignored the ring would read on now
        EXPECT_EQ(file.asked().size(), ahead);
        EXPECT_TRUE(holdsPattern(*block, index * kBlock));
    }
    EXPECT_EQ(reader.next({}).value_or(std::span<const std::byte>{}).size(), 0u);
}

// With two consumers (two hashes of one read), each gets every block in order, and the reader
// runs the ring ahead of the slower one only: a block one of them still holds is never refilled,
// and the bytes told to be behind the ring are only those the slower one handed back.
TEST(BlockReader, HandsEveryBlockToEachConsumerAndWaitsForTheSlower) {
    constexpr std::size_t kBlocks = 10;
    ScriptedFile file(kBlock * kBlocks);
    std::atomic<std::uint64_t> slowHandedBack = 0;
    std::mutex behindMutex;
    std::vector<std::uint64_t> behind;
    bool overtook = false;
    BlockReader reader(file.reader(), kBlock * kBlocks, kBlock, kDepth, 2, [&](std::uint64_t done) {
        std::scoped_lock lock(behindMutex);
        overtook = overtook || done > slowHandedBack;
        behind.push_back(done);
    });
    // The first consumer runs to the end of the ring while the second holds its first block.
    auto slow = reader.next({}, 1);
    ASSERT_TRUE(slow.has_value());
    for (std::size_t index = 0; index < kDepth; ++index) {
        auto block = reader.next({}, 0);
        ASSERT_TRUE(block.has_value());
        EXPECT_TRUE(holdsPattern(*block, index * kBlock));
    }
    ASSERT_TRUE(file.waitForReads(kDepth));
    std::this_thread::sleep_for(2ms);  // a reader that ignored the slower consumer would read on
    EXPECT_EQ(file.asked().size(), kDepth);
    EXPECT_TRUE(holdsPattern(*slow, 0));
    // Each then reads on at its own pace, to the same end.
    auto fast = std::async(std::launch::async, [&] {
        std::uint64_t offset = kDepth * kBlock;
        for (;;) {
            auto block = reader.next({}, 0);
            if (!block || block->empty()) return block.has_value() ? offset : std::uint64_t{0};
            if (!holdsPattern(*block, offset)) return std::uint64_t{0};
            offset += block->size();
        }
    });
    std::uint64_t offset = kBlock;
    for (;;) {
        slowHandedBack = offset;  // the call below hands back the block that ends there
        auto block = reader.next({}, 1);
        ASSERT_TRUE(block.has_value());
        if (block->empty()) break;
        EXPECT_TRUE(holdsPattern(*block, offset));
        offset += block->size();
    }
    EXPECT_EQ(offset, kBlock * kBlocks);
    EXPECT_EQ(fast.get(), kBlock * kBlocks);
    std::scoped_lock lock(behindMutex);
    EXPECT_FALSE(overtook);
    // Once for each refilled slot: every block but the last ring's.
    std::vector<std::uint64_t> expected;
    for (std::uint64_t block = 1; block <= kBlocks - kDepth; ++block)
        expected.push_back(block * kBlock);
    EXPECT_EQ(behind, expected);
}

TEST(BlockReader, CancelEndsTheWaitForAFullRingOrASlowRead) {
    {
        // The reader waits on a full ring; the consumer stops, and the reader with it.
        ScriptedFile file(kBlock * 10);
        std::stop_source stop;
        auto reader = std::make_unique<BlockReader>(file.reader(), kBlock * 10, kBlock, kDepth);
        ASSERT_TRUE(reader->next(stop.get_token()).has_value());
        ASSERT_TRUE(file.waitForReads(kDepth));
        stop.request_stop();
        auto block = reader->next(stop.get_token());
        ASSERT_FALSE(block.has_value());
        EXPECT_EQ(block.error().failure, DigestFailure::Cancelled);
        reader.reset();  // would hang if the waiting reader did not wake
        EXPECT_EQ(file.asked().size(), kDepth);
    }
    {
        // A read that takes its time: the consumer waiting for it returns as soon as it stops.
        ScriptedFile file(kBlock * 10);
        file.closeGate();
        std::stop_source stop;
        BlockReader reader(file.reader(), kBlock * 10, kBlock, kDepth);
        ASSERT_TRUE(file.waitForReads(1));
        auto stopper = std::async(std::launch::async, [&] {
            std::this_thread::sleep_for(20ms);
            stop.request_stop();
        });
        auto block = reader.next(stop.get_token());
        ASSERT_FALSE(block.has_value());
        EXPECT_EQ(block.error().failure, DigestFailure::Cancelled);
        file.openGate();
    }
}

// A read error, a file that ends before its size or goes on past it: each reaches the consumer
// in place of a block, and nothing is read after it.
TEST(BlockReader, EndsWithWhatStoppedTheReading) {
    const struct {
        const char* what;
        std::uint64_t length;  // what the file holds, against the 8 blocks it was said to have
        std::optional<std::size_t> failAt;
        DigestFailure failure;
        std::size_t reads;
    } cases[] = {
        {"a read error", kBlock * 8, 4, DigestFailure::Unreadable, 5},
        {"a read error at the byte past the end", kBlock * 8, 8, DigestFailure::Unreadable, 9},
        {"ends early", kBlock * 4 + 3, std::nullopt, DigestFailure::Changed, 6},
        {"grew", kBlock * 8 + 1, std::nullopt, DigestFailure::Changed, 9},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        ScriptedFile file(each.length);
        if (each.failAt) file.failAtRead(*each.failAt);
        BlockReader reader(file.reader(), kBlock * 8, kBlock, kDepth);
        std::uint64_t offset = 0;
        std::expected<std::span<const std::byte>, DigestError> block;
        while ((block = reader.next({})) && !block->empty()) {
            EXPECT_TRUE(holdsPattern(*block, offset));
            offset += block->size();
        }
        ASSERT_FALSE(block.has_value());
        EXPECT_EQ(block.error().failure, each.failure) << block.error().detail;
        EXPECT_LE(offset, std::min<std::uint64_t>(each.length, kBlock * 8));
        std::this_thread::sleep_for(2ms);  // a reader that went on would read again now
        EXPECT_EQ(file.asked().size(), each.reads);
    }
}

}  // namespace
}  // namespace parvola::digest
