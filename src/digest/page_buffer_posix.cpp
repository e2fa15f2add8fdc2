/*
 * Gets and frees the ring's memory on POSIX as an anonymous private mapping, which starts on a
 * page boundary, and reads the page size once.
 */
#include <unistd.h>

#include <new>

#include <sys/mman.h>

#include "digest/page_buffer.hpp"

namespace parvola::digest {

PageBuffer::PageBuffer(std::size_t bytes) : m_size(bytes) {
    // A zero-byte buffer maps nothing and keeps a null data pointer.
    if (bytes == 0) return;
    void* data = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED) throw std::bad_alloc();
    m_data = static_cast<std::byte*>(data);
}

void PageBuffer::release() noexcept {
    if (m_data != nullptr) ::munmap(m_data, m_size);
    m_data = nullptr;
}

std::size_t PageBuffer::pageBytes() {
    static const std::size_t kBytes = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return kBytes;
}

}  // namespace parvola::digest
