/*
 * Gets and frees the ring's memory on Windows, committing it at once with VirtualAlloc and
 * releasing the whole reservation on destruction.
 */
#include <windows.h>

#include <new>

#include "digest/page_buffer.hpp"

namespace parvola::digest {

PageBuffer::PageBuffer(std::size_t bytes) : m_size(bytes) {
    if (bytes == 0) return;
    void* data = VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (data == nullptr) throw std::bad_alloc();
    m_data = static_cast<std::byte*>(data);
}

void PageBuffer::release() noexcept {
    // MEM_RELEASE takes a size of zero and frees the whole region from its base.
    if (m_data != nullptr) VirtualFree(m_data, 0, MEM_RELEASE);
    m_data = nullptr;
}

std::size_t PageBuffer::pageBytes() {
    static const std::size_t kBytes = [] {
        SYSTEM_INFO info{};
        GetSystemInfo(&info);
        return static_cast<std::size_t>(info.dwPageSize);
    }();
    return kBytes;
}

}  // namespace parvola::digest
