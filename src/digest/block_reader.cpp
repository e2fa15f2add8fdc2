#include "digest/block_reader.hpp"

#include <algorithm>
#include <utility>

namespace parvola::digest {
namespace {

DigestError changed(std::string detail) {
    return DigestError{DigestFailure::Changed, std::move(detail)};
}

// A file smaller than the ring needs fewer slots, and one smaller than a block a smaller slot.
std::size_t slotBytesFor(std::uint64_t size, std::size_t blockBytes) {
    return static_cast<std::size_t>(std::max<std::uint64_t>(
        1, std::min<std::uint64_t>(std::max<std::size_t>(blockBytes, 1), size)));
}

std::size_t wholePages(std::size_t bytes) {
    const std::size_t page = PageBuffer::pageBytes();
    return (bytes + page - 1) / page * page;
}

std::size_t slotsFor(std::uint64_t size, std::size_t slotBytes, std::size_t depth) {
    const std::uint64_t blocks = (size + slotBytes - 1) / slotBytes;
    return static_cast<std::size_t>(
        std::clamp<std::uint64_t>(blocks, 1, std::max<std::size_t>(depth, 1)));
}

}  // namespace

BlockReader::BlockReader(ReadFn read, std::uint64_t size, std::size_t blockBytes, std::size_t depth,
                         std::size_t consumers, BehindFn behind)
    : m_read(std::move(read)),
      m_behind(std::move(behind)),
      m_size(size),
      m_slotBytes(slotBytesFor(size, blockBytes)),
      m_slotStride(wholePages(m_slotBytes)),
      m_count(slotsFor(size, m_slotBytes, depth)),
      m_end(m_count.size(), 0),
      m_buffer(m_count.size() * m_slotStride),
      m_consumed(std::max<std::size_t>(consumers, 1), 0),
      m_holding(m_consumed.size(), false),
      m_thread([this](const std::stop_token& stop) { readAll(stop); }) {}

BlockReader::~BlockReader() {
    m_thread.request_stop();
    m_thread.join();
}

std::uint64_t BlockReader::consumedByAll() const { return std::ranges::min(m_consumed); }

std::byte* BlockReader::slot(std::uint64_t number) const {
    return m_buffer.data() + (number % m_count.size()) * m_slotStride;
}

void BlockReader::readAll(const std::stop_token& stop) {
    const std::uint64_t slots = m_count.size();
    std::uint64_t offset = 0;
    while (offset < m_size) {
        std::uint64_t number = 0;
        {
            std::unique_lock lock(m_mutex);
            // The slot to fill is free once every consumer handed back the block it held before.
            if (!m_changed.wait(lock, stop, [&] { return m_filled - consumedByAll() < slots; })) {
                return;
            }
            if (stop.stop_requested()) return;
            number = m_filled;
        }
        // The block this slot held was handed back by all, and so was every block before it.
        if (m_behind && number >= slots) m_behind(m_end[number % slots]);
        const auto wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(m_slotBytes, m_size - offset));
        auto count = m_read(std::span(slot(number), wanted));
        if (!count) return finish(std::unexpected(count.error()));
        if (*count == 0) return finish(std::unexpected(changed("the file ended early")));
        offset += *count;
        m_end[number % slots] = offset;
        {
            std::scoped_lock lock(m_mutex);
            m_count[number % slots] = *count;
            ++m_filled;
        }
        m_changed.notify_all();
    }
    // Exactly the stamped size was read; a byte more means the file grew.
    std::byte extra{};
    auto count = m_read(std::span(&extra, 1));
    if (!count) return finish(std::unexpected(count.error()));
    if (*count != 0) return finish(std::unexpected(changed("the file grew")));
    finish({});
}

void BlockReader::finish(std::expected<void, DigestError> outcome) {
    {
        std::scoped_lock lock(m_mutex);
        m_outcome = std::move(outcome);
        m_ended = true;
    }
    m_changed.notify_all();
}

std::expected<std::span<const std::byte>, DigestError> BlockReader::next(
    const std::stop_token& stop, std::size_t consumer) {
    // Stopped, the consumer keeps its block, so the reader reads no further before it goes.
    if (stop.stop_requested()) {
        return std::unexpected(DigestError{DigestFailure::Cancelled, "cancelled"});
    }
    std::unique_lock lock(m_mutex);
    auto& consumed = m_consumed.at(consumer);
    if (m_holding[consumer]) {
        m_holding[consumer] = false;
        // Only the last consumer of a block frees its slot; the others need not wake the reader.
        const bool freesASlot = consumed == consumedByAll();
        ++consumed;
        if (freesASlot) m_changed.notify_all();
    }
    if (!m_changed.wait(lock, stop, [&] { return m_filled > consumed || m_ended; })) {
        return std::unexpected(DigestError{DigestFailure::Cancelled, "cancelled"});
    }
    // An error ends the run at once, before the blocks read ahead of it.
    if (!m_outcome) return std::unexpected(m_outcome.error());
    if (m_filled == consumed) return std::span<const std::byte>{};
    m_holding[consumer] = true;
    return std::span<const std::byte>(slot(consumed), m_count[consumed % m_count.size()]);
}

}  // namespace parvola::digest
