// wincrypt.h defines names that OpenSSL's headers then take back (X509_NAME among them), so the
// Windows headers come first.
// clang-format off
#include <windows.h>
#include <wincrypt.h>
// clang-format on

#include <openssl/err.h>
#include <openssl/x509.h>

#include "timestamp/trust_roots.hpp"

namespace parvola::timestamp::detail {

// The roots Windows trusts are those of the system's ROOT store (the user's view, which takes in
// the machine's); each is handed to OpenSSL by its DER, so one chain check serves both systems.
std::expected<void, std::string> loadSystemRoots(X509_STORE* store) {
    HCERTSTORE roots = CertOpenSystemStoreW(0, L"ROOT");
    if (!roots) return std::unexpected("the system's trust store could not be opened");
    PCCERT_CONTEXT entry = nullptr;
    while ((entry = CertEnumCertificatesInStore(roots, entry)) != nullptr) {
        const unsigned char* der = entry->pbCertEncoded;
        // A root OpenSSL cannot read is one it could never chain to; it is passed over.
        if (X509* certificate = d2i_X509(nullptr, &der, static_cast<long>(entry->cbCertEncoded))) {
            X509_STORE_add_cert(store, certificate);
            X509_free(certificate);
        }
    }
    ERR_clear_error();
    CertCloseStore(roots, 0);
    return {};
}

}  // namespace parvola::timestamp::detail
