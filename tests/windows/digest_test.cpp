// The native digest's Windows half (file handles, BCrypt and libgcrypt), cross-compiled and run
// under wine: NIST vectors, GB/T 32905's SM3 examples, both digests of one read, sizes around the
// block size and the reader's ring, the ring's blocks on page boundaries (VirtualAlloc's memory),
// what is no regular file, cancel, files that change while they are read, writers refused while a
// file is read, the long-path forms and a path beyond MAX_PATH. Prints one line per case and exits
// 1 if any failed. bcrypt.h needs the types of windows.h, so the order stays.
// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "digest/block_reader.hpp"
#include "digest/file_checks.hpp"
#include "digest/file_digest.hpp"
#include "digest/long_path.hpp"
#include "digest/page_buffer.hpp"
#include "long_path_check.hpp"
#include "nist_vectors.hpp"

namespace {

using parvola::digest::DigestFailure;
using parvola::digest::FileDigest;
namespace fs = std::filesystem;
using parvola::digest::FileCheck;
using parvola::digest::WriteOutcome;

int failures = 0;

void check(bool ok, const std::string& what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAIL", what.c_str());
    if (!ok) ++failures;
}

std::string hashText(parvola::digest::HashAlgorithm algorithm, const std::string& bytes) {
    auto hasher = parvola::digest::Hasher::create(algorithm);
    if (!hasher) return "no hasher: " + hasher.error().message;
    if (!(*hasher)->update(std::as_bytes(std::span(bytes.data(), bytes.size()))))
        return "no update";
    const auto digest = (*hasher)->finish();
    return digest ? parvola::digest::digestText(*digest) : "no finish: " + digest.error().message;
}
std::string sha256Text(const std::string& bytes) {
    return hashText(parvola::digest::HashAlgorithm::Sha256, bytes);
}
std::string sm3Text(const std::string& bytes) {
    return hashText(parvola::digest::HashAlgorithm::Sm3, bytes);
}

std::string narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

using parvola::test::realCreateFile;
using parvola::test::refusedPaths;

void write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    // An hour back, so that a change during the test always moves the modification time.
    fs::last_write_time(path, fs::last_write_time(path) - std::chrono::hours(1));
}

// The digest texts (SHA-256's, then SM3's after a space when it was asked for), or the failure's
// number after "failure ".
std::string digestOf(const fs::path& path, std::size_t block,
                     const parvola::digest::ProgressFn& progress = {}, std::stop_token stop = {},
                     parvola::digest::Hashes hashes = {}) {
    auto run = FileDigest::open(path);
    if (!run) return "failure " + std::to_string(static_cast<int>(run.error().failure));
    auto digests = run->run(stop, progress, {.hashes = hashes, .blockBytes = block});
    if (!digests) return "failure " + std::to_string(static_cast<int>(digests.error().failure));
    std::string text;
    if (digests->sha256) text = parvola::digest::digestText(*digests->sha256);
    if (digests->sm3)
        text += (text.empty() ? "" : " ") + parvola::digest::digestText(*digests->sm3);
    return text;
}
constexpr parvola::digest::Hashes kBoth{.sha256 = true, .sm3 = true};

std::string readWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Whether dir holds no temporary file of a record's write.
bool noPartLeft(const fs::path& dir) {
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().filename().wstring().starts_with(L".parvola-record-")) return false;
    }
    return true;
}

std::string failureText(DigestFailure failure) {
    return "failure " + std::to_string(static_cast<int>(failure));
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Writes a byte at the start and puts the last write time back, until the change time (which no
// one can set) has moved: the file system's clock may be coarser than the test. False if the
// file cannot be opened for writing.
bool rewriteKeepingTheTime(const fs::path& path) {
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, kShareAll,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    FILE_BASIC_INFO before{};
    GetFileInformationByHandleEx(handle, FileBasicInfo, &before, sizeof before);
    FILETIME modified{};
    modified.dwLowDateTime = static_cast<DWORD>(before.LastWriteTime.QuadPart & 0xffffffff);
    modified.dwHighDateTime = static_cast<DWORD>(before.LastWriteTime.QuadPart >> 32);
    bool moved = false;
    for (int attempt = 0; attempt < 1000 && !moved; ++attempt) {
        DWORD written = 0;
        SetFilePointer(handle, 0, nullptr, FILE_BEGIN);
        WriteFile(handle, "X", 1, &written, nullptr);
        SetFileTime(handle, nullptr, nullptr, &modified);
        FILE_BASIC_INFO after{};
        GetFileInformationByHandleEx(handle, FileBasicInfo, &after, sizeof after);
        moved = after.ChangeTime.QuadPart != before.ChangeTime.QuadPart &&
                after.LastWriteTime.QuadPart == before.LastWriteTime.QuadPart;
        if (!moved) Sleep(1);
    }
    CloseHandle(handle);
    if (!moved) std::printf("the change time never moved\n");
    return moved;
}

}  // namespace

int main() {
    check(parvola::test::checkLongPaths(), "the file calls are checked for paths beyond MAX_PATH");

    {
        // Informational: which of the two ways to a SHA-256 hash this system offers.
        BCRYPT_HASH_HANDLE hash = nullptr;
        const NTSTATUS status = BCryptCreateHash(reinterpret_cast<BCRYPT_ALG_HANDLE>(0x41), &hash,
                                                 nullptr, 0, nullptr, 0, 0);
        std::printf("note: the SHA-256 pseudo-handle is %s (NTSTATUS 0x%08lX)\n",
                    status >= 0 ? "offered" : "not offered", static_cast<unsigned long>(status));
        if (hash != nullptr) BCryptDestroyHash(hash);
    }
    const auto& vectors = parvola::digest::nistVectors();
    for (const auto& vector : vectors) {
        check(sha256Text(vector.message) == vector.digest,
              "BCrypt SHA-256 of " + std::to_string(vector.message.size()) + " bytes");
    }

    // GB/T 32905-2016's examples, through libgcrypt.
    const struct {
        std::string message;
        const char* digest;
    } sm3Vectors[] = {
        {"abc", "0x66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0"},
        {"abcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcd",
         "0xdebe9ff92275b8a138604889c18e5a4d6fdb70e5387e5765293dcba39c0c5732"},
    };
    for (const auto& vector : sm3Vectors) {
        check(sm3Text(vector.message) == vector.digest,
              "libgcrypt SM3 of " + std::to_string(vector.message.size()) + " bytes");
    }

    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    const fs::path dir = fs::path(base) / L"parvola-digest-test \u5831\u544a";
    fs::remove_all(dir);
    fs::create_directories(dir);

    for (const auto& vector : vectors) {
        const fs::path path = dir / L"vector.pdf";
        write(path, vector.message);
        for (std::size_t block :
             {std::size_t{64}, std::size_t{65}, parvola::digest::kReadBlockBytes}) {
            check(digestOf(path, block) == vector.digest,
                  "file of " + std::to_string(vector.message.size()) + " bytes in blocks of " +
                      std::to_string(block));
        }
    }
    // One read feeds both hashes, each giving what it gives alone.
    for (const auto& vector : sm3Vectors) {
        const fs::path path = dir / L"sm3 vector.pdf";
        write(path, vector.message);
        for (std::size_t block :
             {std::size_t{3}, std::size_t{64}, parvola::digest::kReadBlockBytes}) {
            check(digestOf(path, block, {}, {}, kBoth) ==
                      sha256Text(vector.message) + " " + vector.digest,
                  "both digests of a file of " + std::to_string(vector.message.size()) +
                      " bytes in blocks of " + std::to_string(block));
        }
    }
    {
        std::string bytes(3 * parvola::digest::kReadBlockBytes + 77, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(i * 31 + i / 4096);
        write(dir / L"both.zip", bytes);
        check(digestOf(dir / L"both.zip", parvola::digest::kReadBlockBytes, {}, {}, kBoth) ==
                  sha256Text(bytes) + " " + sm3Text(bytes),
              "both digests of a file of several blocks");
        check(digestOf(dir / L"both.zip", 64, {}, {}, {.sha256 = false, .sm3 = true}) ==
                  sm3Text(bytes),
              "SM3 alone of a file of several blocks");
    }

    // Around the block and the reader's ring of blocks.
    constexpr std::size_t kRing = parvola::digest::kReadAheadBlocks * 64;
    for (std::size_t size : {std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{65},
                             std::size_t{129}, kRing, kRing + 1, 3 * kRing}) {
        const std::string bytes(size, 'q');
        write(dir / L"sized.zip", bytes);
        check(digestOf(dir / L"sized.zip", 64) == sha256Text(bytes),
              "file of " + std::to_string(size) + " bytes around the block size");
    }

    // Every block is read into memory on a page boundary: the cache manager's copy into anything
    // else costs more, as it does on Linux.
    {
        const std::string bytes(3 * parvola::digest::kReadBlockBytes + 5, 'p');
        write(dir / L"aligned.zip", bytes);
        for (std::size_t block :
             {std::size_t{64}, std::size_t{4097}, parvola::digest::kReadBlockBytes}) {
            auto file = parvola::digest::OpenFile::open(dir / L"aligned.zip");
            std::size_t reads = 0, misaligned = 0;
            {
                parvola::digest::BlockReader reader(
                    [&](std::span<std::byte> into) {
                        // The one byte past the end goes to no block.
                        if (into.size() > 1) {
                            ++reads;
                            if (reinterpret_cast<std::uintptr_t>(into.data()) %
                                    parvola::digest::PageBuffer::pageBytes() !=
                                0) {
                                ++misaligned;
                            }
                        }
                        return file->read(into);
                    },
                    bytes.size(), block, parvola::digest::kReadAheadBlocks);
                auto next = reader.next({});
                while (next && !next->empty()) next = reader.next({});
                check(next.has_value(),
                      "the whole file read in blocks of " + std::to_string(block));
            }
            check(reads > 0 && misaligned == 0,
                  std::to_string(misaligned) + " of " + std::to_string(reads) +
                      " reads off a page boundary in blocks of " + std::to_string(block));
        }
    }

    fs::create_directory(dir / L"folder.zip");
    check(digestOf(dir / L"folder.zip", 64) == failureText(DigestFailure::NotAFile), "a folder");
    check(digestOf(L"NUL", 64) == failureText(DigestFailure::NotAFile), "the NUL device");
    check(digestOf(dir / L"absent.zip", 64) == failureText(DigestFailure::Missing),
          "a missing file");

    const std::string original(4 * 64, 'o');
    {
        write(dir / L"cancel.zip", original);
        std::stop_source stop;
        const auto text = digestOf(
            dir / L"cancel.zip", 64, [&](std::uint64_t, std::uint64_t) { stop.request_stop(); },
            stop.get_token());
        check(text == failureText(DigestFailure::Cancelled), "a cancelled run");
    }

    // Each change is tried after the first block was hashed, with the reader maybe blocks ahead,
    // and tells whether it could be made.
    const struct {
        const char* what;
        bool writes;  // a write, which the digest's own open refuses to others
        std::function<bool(const fs::path&)> change;
    } changes[] = {
        {"grows", true,
         [](const fs::path& p) {
             std::ofstream out(p, std::ios::binary | std::ios::app);
             return static_cast<bool>(out << "+" << std::flush);
         }},
        {"shrinks", true,
         [](const fs::path& p) {
             std::error_code error;
             fs::resize_file(p, 64, error);
             return !error;
         }},
        {"is rewritten in place", true,
         [](const fs::path& p) {
             std::fstream out(p, std::ios::binary | std::ios::in | std::ios::out);
             return static_cast<bool>(out << "X" << std::flush);
         }},
        {"is rewritten in place with its modification time put back", true, rewriteKeepingTheTime},
        // The open file may be renamed but not overwritten, so it moves aside for the new one.
        {"is replaced", false,
         [&](const fs::path& p) {
             std::ofstream(dir / L"other", std::ios::binary) << original;
             const fs::path aside = dir / L"aside";
             if (!MoveFileW(p.c_str(), aside.c_str()) ||
                 !MoveFileW((dir / L"other").c_str(), p.c_str())) {
                 std::printf("cannot replace the file: error %lu\n", GetLastError());
                 return false;
             }
             return true;
         }},
        {"is removed", false,
         [&](const fs::path& p) {
             if (!MoveFileW(p.c_str(), (dir / L"removed").c_str())) {
                 std::printf("cannot move the file away: error %lu\n", GetLastError());
                 return false;
             }
             return true;
         }},
    };
    const std::string originalDigest = sha256Text(original);
    for (const bool writerOpen : {false, true}) {
        for (const bool withSm3 : {false, true}) {
            for (const auto& each : changes) {
                const fs::path path = dir / L"changing.pdf";
                fs::remove(dir / L"aside");
                fs::remove(dir / L"removed");
                write(path, original);
                // A program that already has the file open for writing may go on writing: the
                // digest then shares the file with it, and the stamps must see what it does.
                HANDLE writer = INVALID_HANDLE_VALUE;
                if (writerOpen) {
                    writer = CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
                    check(writer != INVALID_HANDLE_VALUE, "a writer opens the file");
                }
                std::optional<bool> made;
                const auto text = digestOf(
                    path, 64,
                    [&](std::uint64_t, std::uint64_t) {
                        if (!made) made = each.change(path);
                    },
                    {}, withSm3 ? kBoth : parvola::digest::Hashes{});
                if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
                const std::string what = std::string("a file that ") + each.what +
                                         (writerOpen ? ", open for writing elsewhere" : "") +
                                         (withSm3 ? ", with SM3" : "");
                if (each.writes && !writerOpen) {
                    check(made == false, "the digest's open refuses a writer: " + what);
                    check(text ==
                              (withSm3 ? originalDigest + " " + sm3Text(original) : originalDigest),
                          "the digest of " + what + " (" + text + ")");
                } else {
                    check(made == true, "the change is made: " + what);
                    check(text == failureText(DigestFailure::Changed),
                          "no digest for " + what + " (" + text + ")");
                }
            }
        }
    }

    // The path forms, from a known current directory.
    SetCurrentDirectoryW(dir.c_str());
    const std::wstring here = L"\\\\?\\" + dir.wstring();
    const std::wstring deep = L"C:\\" + std::wstring(300, L'd') + L"\\file.pdf";
    const struct {
        std::wstring given, expected;
    } forms[] = {
        {L"C:\\a\\b.pdf", L"\\\\?\\C:\\a\\b.pdf"},
        {L"C:/a/b.pdf", L"\\\\?\\C:\\a\\b.pdf"},
        {L"C:\\a\\.\\x\\..\\b.pdf", L"\\\\?\\C:\\a\\b.pdf"},
        {L"\\\\server\\share\\b.pdf", L"\\\\?\\UNC\\server\\share\\b.pdf"},
        {L"//server/share/dir/../b.pdf", L"\\\\?\\UNC\\server\\share\\b.pdf"},
        {L"\\\\?\\C:\\a\\..\\b.pdf", L"\\\\?\\C:\\a\\..\\b.pdf"},
        {L"\\\\?\\UNC\\server\\share\\b.pdf", L"\\\\?\\UNC\\server\\share\\b.pdf"},
        {L"\\\\.\\COM1", L"\\\\.\\COM1"},
        {L"NUL", L"NUL"},
        {L"b.pdf", here + L"\\b.pdf"},
        {L"sub\\..\\b.pdf", here + L"\\b.pdf"},
        {deep, L"\\\\?\\" + deep},
        {L"", L""},
    };
    for (const auto& form : forms) {
        const std::wstring got = parvola::digest::extendedLengthPath(form.given);
        check(got == form.expected, "the long form of \"" + narrow(form.given.substr(0, 40)) +
                                        "\" is \"" + narrow(got.substr(0, 60)) + "\"");
    }

    // A file whose path is far beyond MAX_PATH, named the way a dialog or a drop names it.
    {
        std::wstring longDir = dir.wstring();
        for (int level = 0; level < 6; ++level) {
            longDir += L"\\" + std::wstring(60, static_cast<wchar_t>(L'a' + level));
            CreateDirectoryW((L"\\\\?\\" + longDir).c_str(), nullptr);
        }
        const std::wstring longFile = longDir + L"\\\u5831\u544a.pdf";
        const std::string bytes(3 * 64 + 5, 'L');
        HANDLE out = CreateFileW((L"\\\\?\\" + longFile).c_str(), GENERIC_WRITE, 0, nullptr,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD written = 0;
        check(out != INVALID_HANDLE_VALUE &&
                  WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr),
              "a file of " + std::to_string(longFile.size()) + " characters is written");
        CloseHandle(out);
        const int refusedBefore = refusedPaths;
        check(GetFileAttributesW(longFile.c_str()) == INVALID_FILE_ATTRIBUTES &&
                  refusedPaths == refusedBefore + 1,
              "its path without the prefix is refused, as Windows refuses it");
        check(digestOf(longFile, 64) == sha256Text(bytes),
              "the digest of a file " + std::to_string(longFile.size()) + " characters deep");
        check(refusedPaths == refusedBefore + 1, "the digest made no call with the short form");
        const std::wstring longRecord = longDir + L"\\record.txt";
        const auto longStamp = parvola::digest::stampOf(longFile, {});
        check(longStamp && writeIfUnchanged(longRecord, "deep\n", longFile, *longStamp, {}) ==
                               WriteOutcome::Written,
              "a record beside a file that deep is written");
        check(refusedPaths == refusedBefore + 1,
              "the record's write made no call with the short form");
        DeleteFileW((L"\\\\?\\" + longRecord).c_str());
        // The C runtime's own calls stop at MAX_PATH, so the tree goes by the long form.
        DeleteFileW((L"\\\\?\\" + longFile).c_str());
        for (; longDir.size() > dir.wstring().size(); longDir.resize(longDir.rfind(L'\\'))) {
            RemoveDirectoryW((L"\\\\?\\" + longDir).c_str());
        }
    }

    {
        // The second look at a digested file and the record written only while it is unchanged.
        const fs::path file = dir / L"checked \u5831\u544a.pdf";
        const fs::path record = dir / L"checked.pdf.sha256.txt";
        write(file, "abc");
        const auto stamp = parvola::digest::stampOf(file, {});
        check(stamp.has_value(), "the checked file has a stamp");
        if (stamp) {
            const std::stop_source stop;
            check(checkStamp(file, *stamp, stop.get_token()) == FileCheck::Same,
                  "an untouched file is the same");
            check(writeIfUnchanged(record, "first\n", file, *stamp, stop.get_token()) ==
                          WriteOutcome::Written &&
                      readWhole(record) == "first\n",
                  "a record of an unchanged file is written whole");
            check(writeIfUnchanged(record, "second\n", file, *stamp, stop.get_token()) ==
                          WriteOutcome::Written &&
                      readWhole(record) == "second\n",
                  "a record written again replaces the old one");
            check(writeIfUnchanged(dir / L"no" / L"such.txt", "x", file, *stamp,
                                   stop.get_token()) == WriteOutcome::Failed,
                  "a record in a missing folder fails");
            check(
                writeIfUnchanged(dir, "x", file, *stamp, stop.get_token()) == WriteOutcome::Failed,
                "a record over a folder fails");
            check(noPartLeft(dir), "no temporary file is left beside a record");
            write(file, "abcd");
            check(checkStamp(file, *stamp, stop.get_token()) == FileCheck::Changed,
                  "a rewritten file is changed");
            check(writeIfUnchanged(record, "third\n", file, *stamp, stop.get_token()) ==
                          WriteOutcome::Changed &&
                      readWhole(record) == "second\n",
                  "no record is written about a changed file");
            fs::remove(file);
            check(checkStamp(file, *stamp, stop.get_token()) == FileCheck::Gone,
                  "a removed file is gone");
        }
    }

    {
        // Informational: whether this volume gives the 128-bit file id the stamp prefers.
        HANDLE probe = realCreateFile(dir.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        FILE_ID_INFO id{};
        const BOOL given = GetFileInformationByHandleEx(probe, FileIdInfo, &id, sizeof id);
        std::printf("note: FileIdInfo is %s here\n", given ? "given" : "not given");
        CloseHandle(probe);
    }

    SetCurrentDirectoryW(base);
    fs::remove_all(dir);
    std::printf("%d failed\n", failures);
    return failures == 0 ? 0 : 1;
}
