#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <stop_token>
#include <thread>

#include "digest/block_reader.hpp"
#include "digest/hasher.hpp"

namespace parvola::digest {

// A second hash of one read, on a thread of its own: a consumer of the same reader's ring as the
// first, so that neither waits for the other block by block and two hashes take about as long as
// the slower of them. A failure of its hash stops `halt`, which the first consumer also watches.
class HashThread {
public:
    // Starts the thread; throws std::system_error if it cannot.
    HashThread(Hasher& hasher, BlockReader& reader, std::size_t consumer, std::stop_source halt);
    // Stops it (through halt) and waits for its block, if it holds one, to be hashed.
    ~HashThread();
    HashThread(const HashThread&) = delete;
    HashThread& operator=(const HashThread&) = delete;

    // Bytes hashed so far.
    std::uint64_t done() const { return m_done.load(std::memory_order_relaxed); }
    // Waits for the thread to end (at the end of the reading, or once halted) and tells why it
    // ended: nothing wrong, the reader's error, Cancelled when halted, or its hash's failure.
    std::expected<void, DigestError> finish();

private:
    void loop();

    Hasher& m_hasher;
    BlockReader& m_reader;
    const std::size_t m_consumer;
    std::stop_source m_halt;
    std::atomic<std::uint64_t> m_done{0};
    std::expected<void, DigestError> m_outcome;
    std::thread m_thread;  // last, so that it starts after what it uses
};

}  // namespace parvola::digest
