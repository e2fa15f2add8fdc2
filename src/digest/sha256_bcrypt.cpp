// bcrypt.h needs the types of windows.h, so the order stays.
// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <cstdio>
#include <limits>
#include <string>

#include "digest/hasher_win.hpp"

namespace parvola::digest {
namespace {

bool succeeded(NTSTATUS status) { return status >= 0; }

Error failed(const char* what, NTSTATUS status) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
    return Error{std::string(what) + " (NTSTATUS " + code + ")"};
}

// Windows 10 offers a pseudo-handle for SHA-256 that needs no provider opened or closed; the
// mingw headers do not name it, so its documented value is written here.
const BCRYPT_ALG_HANDLE kSha256PseudoHandle = reinterpret_cast<BCRYPT_ALG_HANDLE>(0x41);

class BcryptSha256 final : public Hasher {
public:
    // algorithm is null when the hash was made from the pseudo-handle, which is never closed.
    BcryptSha256(BCRYPT_ALG_HANDLE algorithm, BCRYPT_HASH_HANDLE hash)
        : m_algorithm(algorithm), m_hash(hash) {}
    ~BcryptSha256() override {
        BCryptDestroyHash(m_hash);
        if (m_algorithm != nullptr) BCryptCloseAlgorithmProvider(m_algorithm, 0);
    }
    BcryptSha256(const BcryptSha256&) = delete;
    BcryptSha256& operator=(const BcryptSha256&) = delete;

    std::expected<void, Error> update(std::span<const std::byte> bytes) override {
        // BCryptHashData takes a 32-bit length.
        constexpr std::size_t kMaxChunk = std::numeric_limits<ULONG>::max();
        while (!bytes.empty()) {
            const std::size_t chunk = bytes.size() < kMaxChunk ? bytes.size() : kMaxChunk;
            const NTSTATUS status = BCryptHashData(
                m_hash, reinterpret_cast<PUCHAR>(const_cast<std::byte*>(bytes.data())),
                static_cast<ULONG>(chunk), 0);
            if (!succeeded(status)) return std::unexpected(failed("BCryptHashData failed", status));
            bytes = bytes.subspan(chunk);
        }
        return {};
    }

    std::expected<Digest256, Error> finish() override {
        Digest256 digest{};
        const NTSTATUS status =
            BCryptFinishHash(m_hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
        if (!succeeded(status)) return std::unexpected(failed("BCryptFinishHash failed", status));
        return digest;
    }

private:
    BCRYPT_ALG_HANDLE m_algorithm;
    BCRYPT_HASH_HANDLE m_hash;
};

}  // namespace

std::expected<std::unique_ptr<Hasher>, Error> createBcryptSha256() {
    BCRYPT_HASH_HANDLE hash = nullptr;
    // With no buffer given, the system allocates the hash object itself.
    if (succeeded(BCryptCreateHash(kSha256PseudoHandle, &hash, nullptr, 0, nullptr, 0, 0))) {
        return std::make_unique<BcryptSha256>(nullptr, hash);
    }
    // Before Windows 10 (and under a wine without pseudo-handles) the provider is opened.
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    NTSTATUS status = BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
    if (!succeeded(status)) {
        return std::unexpected(failed("the system offers no SHA-256 provider", status));
    }
    hash = nullptr;
    status = BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0);
    if (!succeeded(status)) {
        BCryptCloseAlgorithmProvider(algorithm, 0);
        return std::unexpected(failed("cannot create a SHA-256 hash", status));
    }
    return std::make_unique<BcryptSha256>(algorithm, hash);
}

}  // namespace parvola::digest
