#include "timestamp/trust_roots.hpp"

#include <openssl/err.h>
#include <openssl/pem.h>

#include "timestamp/file_prefix.hpp"
#include "timestamp/openssl_handles.hpp"

namespace parvola::timestamp::detail {
namespace {

// A CA bundle holds a few hundred certificates in some hundreds of kilobytes; the bound only
// keeps a wrongly named large file from being read whole.
constexpr std::size_t kMaxCaFileBytes = std::size_t{16} << 20;

}  // namespace

// The CA file is read by the platform's own file calls, so a path of any length and any
// characters opens on both systems, and its certificates are taken from the bytes.
std::expected<void, std::string> loadTrustRoots(X509_STORE* store, const TrustStore& trust) {
    if (!trust.caFile) return loadSystemRoots(store);
    const auto bytes = readFilePrefix(*trust.caFile, kMaxCaFileBytes + 1);
    if (!bytes || bytes->size() > kMaxCaFileBytes)
        return std::unexpected("the trust store could not be read");
    BioPtr pem(BIO_new_mem_buf(bytes->data(), static_cast<int>(bytes->size())));
    if (!pem) return std::unexpected("no memory for the trust store");
    int added = 0;
    while (X509* certificate = PEM_read_bio_X509(pem.get(), nullptr, nullptr, nullptr)) {
        if (X509_STORE_add_cert(store, certificate) == 1) ++added;
        X509_free(certificate);
    }
    // The loop ends on the end of the text, which OpenSSL queues as an error too.
    ERR_clear_error();
    if (added == 0) return std::unexpected("the trust store holds no certificate");
    return {};
}

}  // namespace parvola::timestamp::detail
