/*
 * Hashes one consumer's blocks of a shared reader on its own thread and counts the bytes; the
 * constructor starts the loop, finish joins it and returns how the loop ended.
 */
#include "digest/hash_thread.hpp"

#include <utility>

namespace parvola::digest {

HashThread::HashThread(Hasher& hasher, BlockReader& reader, std::size_t consumer,
                       std::stop_source halt)
    : m_hasher(hasher),
      m_reader(reader),
      m_consumer(consumer),
      m_halt(std::move(halt)),
      m_thread([this] { loop(); }) {}

HashThread::~HashThread() {
    // Halting first lets a reader waiting on the token return, so the join ends.
    m_halt.request_stop();
    if (m_thread.joinable()) m_thread.join();
}

std::expected<void, DigestError> HashThread::finish() {
    if (m_thread.joinable()) m_thread.join();
    return m_outcome;
}

void HashThread::loop() {
    const auto stop = m_halt.get_token();
    for (;;) {
        auto block = m_reader.next(stop, m_consumer);
        if (!block) {
            m_outcome = std::unexpected(block.error());
            return;
        }
        // An empty block ends the reading; m_outcome keeps its success value for finish.
        if (block->empty()) return;
        if (auto hashed = m_hasher.update(*block); !hashed) {
            m_outcome =
                std::unexpected(DigestError{DigestFailure::Unreadable, hashed.error().message});
            // The other consumer need not read on for a run that gives no digest.
            m_halt.request_stop();
            return;
        }
        m_done.fetch_add(block->size(), std::memory_order_relaxed);
    }
}

}  // namespace parvola::digest
