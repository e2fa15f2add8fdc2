#pragma once

#include <cstddef>
#include <utility>

namespace parvola::digest {

// Memory for the reader's ring, taken whole from the system (mmap on Linux, VirtualAlloc on
// Windows) so that it starts on a page boundary: the system's copy out of its file cache into a
// buffer that does not costs about three times the CPU. Given back to the system when destroyed,
// so that a finished run leaves nothing resident behind. Move-only.
class PageBuffer {
public:
    // Throws std::bad_alloc when the system refuses.
    explicit PageBuffer(std::size_t bytes);
    ~PageBuffer() { release(); }
    PageBuffer(PageBuffer&& other) noexcept
        : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)) {}
    PageBuffer& operator=(PageBuffer&& other) noexcept {
        if (this != &other) {
            release();
            m_data = std::exchange(other.m_data, nullptr);
            m_size = std::exchange(other.m_size, 0);
        }
        return *this;
    }
    PageBuffer(const PageBuffer&) = delete;
    PageBuffer& operator=(const PageBuffer&) = delete;

    std::byte* data() const { return m_data; }
    std::size_t size() const { return m_size; }

    // The system's page size, the boundary every buffer and every slot of the ring starts on.
    static std::size_t pageBytes();

private:
    // Gives the memory back to the system; the platform's half, beside the constructor.
    void release() noexcept;

    std::byte* m_data = nullptr;
    std::size_t m_size = 0;
};

}  // namespace parvola::digest
