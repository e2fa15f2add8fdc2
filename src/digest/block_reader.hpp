#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <span>
#include <stop_token>
#include <thread>
#include <vector>

#include "digest/file_source.hpp"
#include "digest/page_buffer.hpp"

namespace parvola::digest {

// Reads up to bytes.size() bytes at the current position; 0 at the end of the file.
using ReadFn = std::function<std::expected<std::size_t, DigestError>(std::span<std::byte> bytes)>;
// Told, on the reader's thread, how many bytes from the start of the file every consumer is done
// with: those behind the ring, which nothing reads again.
using BehindFn = std::function<void(std::uint64_t doneBytes)>;

// Reads a file ahead of its consumer on a thread of its own, into a ring of `depth` blocks, so
// that waiting for the disk and copying out of the page cache overlap the hash. It reads exactly
// `size` bytes and then tries one more: a file that ends early or goes on past `size` ends the
// reading as DigestFailure::Changed. The ring is the whole of its memory, whatever the size.
// Each block goes to every one of `consumers` (the hashes of one read, each on a thread of its
// own), and its slot is filled again once all of them handed it back, so a faster consumer runs
// ahead of a slower one by at most the ring. Each consumer calls next() from one thread; the
// reader calls `read` only on its own thread, and never again once next() has returned the end
// or an error, or the reader is destroyed.
class BlockReader {
public:
    // Starts the thread; throws std::system_error if it cannot, std::bad_alloc without memory.
    // `behind`, if given, hears each time a slot is about to be filled again.
    BlockReader(ReadFn read, std::uint64_t size, std::size_t blockBytes, std::size_t depth,
                std::size_t consumers = 1, BehindFn behind = {});
    // Stops the reading and waits for a read under way to return.
    ~BlockReader();
    BlockReader(const BlockReader&) = delete;
    BlockReader& operator=(const BlockReader&) = delete;

    // Hands the block returned before back to the ring and waits for the next one: its bytes,
    // empty once all `size` bytes came and the file had no more, or why the reading stopped
    // (a read error, a change in size, or stop, which gives DigestFailure::Cancelled). A block
    // stays valid until that consumer's next call.
    std::expected<std::span<const std::byte>, DigestError> next(const std::stop_token& stop,
                                                                std::size_t consumer = 0);

private:
    void readAll(const std::stop_token& stop);
    // Records the end of the reading (an error, or none at the end of the file).
    void finish(std::expected<void, DigestError> outcome);

    std::byte* slot(std::uint64_t number) const;
    // Blocks every consumer handed back.
    std::uint64_t consumedByAll() const;

    ReadFn m_read;
    BehindFn m_behind;
    const std::uint64_t m_size;
    const std::size_t m_slotBytes;     // the block size, or less for a file smaller than a block
    const std::size_t m_slotStride;    // m_slotBytes rounded up to whole pages
    std::vector<std::size_t> m_count;  // bytes held by each slot of the ring
    // Where the block in each slot ends in the file; only the reader's thread touches it.
    std::vector<std::uint64_t> m_end;
    PageBuffer m_buffer;  // the slots, one after the other

    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    // Blocks are numbered in file order; the one with number n sits in slot n % depth.
    std::uint64_t m_filled = 0;             // blocks read so far
    std::vector<std::uint64_t> m_consumed;  // for each consumer, the blocks it handed back
    std::vector<bool> m_holding;            // whether it holds its block number m_consumed
    bool m_ended = false;
    std::expected<void, DigestError> m_outcome;

    std::jthread m_thread;  // last, so that it stops before what it uses goes away
};

}  // namespace parvola::digest
