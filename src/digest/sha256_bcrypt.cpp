// bcrypt.h needs the types of windows.h, so the order stays.
// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <limits>

#include "digest/sha256.hpp"

namespace parvola::digest {
namespace {

bool succeeded(NTSTATUS status) { return status >= 0; }

class BcryptSha256 final : public Sha256 {
public:
    BcryptSha256(BCRYPT_ALG_HANDLE algorithm, BCRYPT_HASH_HANDLE hash)
        : m_algorithm(algorithm), m_hash(hash) {}
    ~BcryptSha256() override {
        BCryptDestroyHash(m_hash);
        BCryptCloseAlgorithmProvider(m_algorithm, 0);
    }
    BcryptSha256(const BcryptSha256&) = delete;
    BcryptSha256& operator=(const BcryptSha256&) = delete;

    void update(std::span<const std::byte> bytes) override {
        // BCryptHashData takes a 32-bit length.
        constexpr std::size_t kMaxChunk = std::numeric_limits<ULONG>::max();
        while (!bytes.empty()) {
            const std::size_t chunk = bytes.size() < kMaxChunk ? bytes.size() : kMaxChunk;
            BCryptHashData(m_hash, reinterpret_cast<PUCHAR>(const_cast<std::byte*>(bytes.data())),
                           static_cast<ULONG>(chunk), 0);
            bytes = bytes.subspan(chunk);
        }
    }

    Sha256Digest finish() override {
        Sha256Digest digest{};
        BCryptFinishHash(m_hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
        return digest;
    }

private:
    BCRYPT_ALG_HANDLE m_algorithm;
    BCRYPT_HASH_HANDLE m_hash;
};

}  // namespace

std::expected<std::unique_ptr<Sha256>, Error> Sha256::create() {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (!succeeded(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
        return std::unexpected(Error{"the system offers no SHA-256 provider"});
    }
    BCRYPT_HASH_HANDLE hash = nullptr;
    // With no buffer given, the system allocates the hash object itself.
    if (!succeeded(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0))) {
        BCryptCloseAlgorithmProvider(algorithm, 0);
        return std::unexpected(Error{"cannot create a SHA-256 hash"});
    }
    return std::make_unique<BcryptSha256>(algorithm, hash);
}

}  // namespace parvola::digest
