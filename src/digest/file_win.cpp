#include <windows.h>

#include <utility>

#include "digest/file_source.hpp"
#include "digest/long_path.hpp"

namespace parvola::digest {
namespace {

const std::intptr_t kClosed = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);

HANDLE handleOf(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

DigestError errorFromLastError(DWORD error, const std::string& what) {
    const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
                         error == ERROR_INVALID_NAME || error == ERROR_BAD_NETPATH;
    return DigestError{missing ? DigestFailure::Missing : DigestFailure::Unreadable,
                       what + " (error " + std::to_string(error) + ")"};
}

// FILETIME counts 100 ns steps since 1601; the stamp counts nanoseconds since 1970.
std::int64_t unixNanoseconds(const FILETIME& time) {
    constexpr std::int64_t kEpochOffset = 116444736000000000LL;
    const auto ticks = (static_cast<std::int64_t>(time.dwHighDateTime) << 32) |
                       static_cast<std::int64_t>(time.dwLowDateTime);
    return (ticks - kEpochOffset) * 100;
}

std::int64_t unixNanoseconds(const LARGE_INTEGER& time) {
    FILETIME split{};
    split.dwLowDateTime = static_cast<DWORD>(time.QuadPart & 0xffffffff);
    split.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(time.QuadPart) >> 32);
    return unixNanoseconds(split);
}

std::uint64_t littleEndian64(const BYTE* bytes) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}

std::expected<FileStamp, DigestError> stampOfHandle(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_BASIC_INFO times{};
    if (!GetFileInformationByHandle(handle, &info) ||
        !GetFileInformationByHandleEx(handle, FileBasicInfo, &times, sizeof times)) {
        return std::unexpected(errorFromLastError(GetLastError(), "cannot query the file"));
    }
    FileStamp stamp{
        .device = info.dwVolumeSerialNumber,
        .fileId = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
        .fileIdHigh = 0,
        .size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow,
        .modifiedNs = unixNanoseconds(info.ftLastWriteTime),
        .changedNs = unixNanoseconds(times.ChangeTime),
    };
    // The 64-bit index above is not unique on ReFS; the 128-bit id is, where the volume gives it.
    FILE_ID_INFO id{};
    if (GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id)) {
        stamp.device = id.VolumeSerialNumber;
        stamp.fileId = littleEndian64(id.FileId.Identifier);
        stamp.fileIdHigh = littleEndian64(id.FileId.Identifier + 8);
    }
    return stamp;
}

// While the file is read no one may write it; it may still be renamed or deleted, which the
// stamp of what the path names shows.
constexpr DWORD kShareDenyingWriters = FILE_SHARE_READ | FILE_SHARE_DELETE;
// For a file some program already holds open for writing: it may go on writing, and the
// stamps, change time included, show it.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE openForReading(const std::wstring& path, DWORD share) {
    return CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
}

}  // namespace

std::wstring extendedLengthPath(const std::wstring& path) {
    if (path.empty() || path.starts_with(L"\\\\?\\") || path.starts_with(L"\\\\.\\") ||
        path.starts_with(L"\\??\\")) {
        return path;
    }
    // The length with the terminator, then the characters without it; a path that changed in
    // between (the current directory moved) is asked for again.
    std::wstring full;
    for (DWORD wanted = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr); wanted != 0;) {
        full.resize(wanted);
        const DWORD written = GetFullPathNameW(path.c_str(), wanted, full.data(), nullptr);
        if (written == 0) return path;
        if (written < wanted) {
            full.resize(written);
            break;
        }
        wanted = written;
    }
    if (full.empty()) return path;
    // A device name (NUL, COM1) comes back in the device namespace; it is no file to prefix.
    if (full.starts_with(L"\\\\.\\") || full.starts_with(L"\\\\?\\")) return path;
    if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
    if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') return L"\\\\?\\" + full;
    return path;
}

std::expected<OpenFile, DigestError> OpenFile::open(const std::filesystem::path& given,
                                                    const std::stop_token&) {
    const std::wstring path = extendedLengthPath(given.native());
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return std::unexpected(errorFromLastError(GetLastError(), "cannot open the file"));
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return std::unexpected(DigestError{DigestFailure::NotAFile, "not a regular file"});
    }
    HANDLE handle = openForReading(path, kShareDenyingWriters);
    // A sharing violation: someone holds it open with write access (or refuses readers, which
    // the second open then shows).
    if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION) {
        handle = openForReading(path, kShareAll);
    }
    if (handle == INVALID_HANDLE_VALUE) {
        return std::unexpected(errorFromLastError(GetLastError(), "cannot open the file"));
    }
    OpenFile file(reinterpret_cast<std::intptr_t>(handle));
    // Device names (CON, NUL, COM1, pipes) open as handles too; only disk files are digested.
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        return std::unexpected(DigestError{DigestFailure::NotAFile, "not a regular file"});
    }
    return file;
}

OpenFile::~OpenFile() {
    if (m_handle != kClosed) CloseHandle(handleOf(m_handle));
}

OpenFile::OpenFile(OpenFile&& other) noexcept
    : m_handle(std::exchange(other.m_handle, kClosed)), m_opened(other.m_opened) {}

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
    if (this != &other) {
        if (m_handle != kClosed) CloseHandle(handleOf(m_handle));
        m_handle = std::exchange(other.m_handle, kClosed);
        m_opened = other.m_opened;
    }
    return *this;
}

std::expected<FileStamp, DigestError> OpenFile::stamp(const std::stop_token&) const {
    return stampOfHandle(handleOf(m_handle));
}

std::expected<std::size_t, DigestError> OpenFile::read(std::span<std::byte> bytes) {
    DWORD count = 0;
    const DWORD wanted = bytes.size() > MAXDWORD ? MAXDWORD : static_cast<DWORD>(bytes.size());
    if (!ReadFile(handleOf(m_handle), bytes.data(), wanted, &count, nullptr)) {
        return std::unexpected(errorFromLastError(GetLastError(), "cannot read the file"));
    }
    return count;
}

// FILE_FLAG_SEQUENTIAL_SCAN, given at the open, is Windows' own advice for a read front to back;
// there is no call to drop a range of a file from its cache, so a run leaves the cache as it is.
double OpenFile::cachedShare(std::uint64_t) const { return 0; }

void OpenFile::letGo(std::uint64_t, std::uint64_t) const {}

std::uint64_t systemMemoryBytes() {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    return GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
}

std::expected<FileStamp, DigestError> stampOf(const std::filesystem::path& given,
                                              const std::stop_token&) {
    const std::wstring path = extendedLengthPath(given.native());
    // Reading a file's attributes is not subject to its sharing; backup semantics let this open
    // a directory as well, so a directory renamed over the path is seen as a different file.
    HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return std::unexpected(errorFromLastError(GetLastError(), "cannot query the file"));
    }
    auto stamp = stampOfHandle(handle);
    CloseHandle(handle);
    return stamp;
}

}  // namespace parvola::digest
