#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "digest/hasher.hpp"

namespace parvola::digest {
namespace {

class OpenSslHasher final : public Hasher {
public:
    explicit OpenSslHasher(EVP_MD_CTX* context) : m_context(context) {}
    ~OpenSslHasher() override { EVP_MD_CTX_free(m_context); }
    OpenSslHasher(const OpenSslHasher&) = delete;
    OpenSslHasher& operator=(const OpenSslHasher&) = delete;

    std::expected<void, Error> update(std::span<const std::byte> bytes) override {
        if (EVP_DigestUpdate(m_context, bytes.data(), bytes.size()) != 1) {
            return std::unexpected(Error{"OpenSSL could not hash a block"});
        }
        return {};
    }

    std::expected<Digest256, Error> finish() override {
        Digest256 digest{};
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

std::expected<std::unique_ptr<Hasher>, Error> Hasher::create(HashAlgorithm algorithm) {
    // A digest thread may still be hashing while the process exits (its window was closed during
    // a read that hangs); OpenSSL's exit-time clean-up would free the library's state under it.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    const bool sm3 = algorithm == HashAlgorithm::Sm3;
    // SM3 has no EVP_sm3() in a build without it; looked up by name it is simply absent.
    const EVP_MD* md = sm3 ? EVP_get_digestbyname("SM3") : EVP_sha256();
    if (md == nullptr) return std::unexpected(Error{"OpenSSL offers no SM3"});
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (context == nullptr) return std::unexpected(Error{"cannot allocate a hash context"});
    if (EVP_DigestInit_ex(context, md, nullptr) != 1) {
        EVP_MD_CTX_free(context);
        return std::unexpected(Error{sm3 ? "OpenSSL offers no SM3" : "OpenSSL offers no SHA-256"});
    }
    return std::make_unique<OpenSslHasher>(context);
}

}  // namespace parvola::digest
