#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "digest/sha256.hpp"

namespace parvola::digest {
namespace {

class OpenSslSha256 final : public Sha256 {
public:
    explicit OpenSslSha256(EVP_MD_CTX* context) : m_context(context) {}
    ~OpenSslSha256() override { EVP_MD_CTX_free(m_context); }
    OpenSslSha256(const OpenSslSha256&) = delete;
    OpenSslSha256& operator=(const OpenSslSha256&) = delete;

    std::expected<void, Error> update(std::span<const std::byte> bytes) override {
        if (EVP_DigestUpdate(m_context, bytes.data(), bytes.size()) != 1) {
            return std::unexpected(Error{"OpenSSL could not hash a block"});
        }
        return {};
    }

    std::expected<Sha256Digest, Error> finish() override {
        Sha256Digest digest{};
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(m_context, digest.data(), &length) != 1 || length != digest.size()) {
            return std::unexpected(Error{"OpenSSL could not end the hash"});
        }
        return digest;
    }

private:
    EVP_MD_CTX* m_context;
};

}  // namespace

std::expected<std::unique_ptr<Sha256>, Error> Sha256::create() {
    // A digest thread may still be hashing while the process exits (its window was closed during
    // a read that hangs); OpenSSL's exit-time clean-up would free the library's state under it.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (context == nullptr) return std::unexpected(Error{"cannot allocate a SHA-256 context"});
    if (EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(context);
        return std::unexpected(Error{"OpenSSL offers no SHA-256"});
    }
    return std::make_unique<OpenSslSha256>(context);
}

}  // namespace parvola::digest
