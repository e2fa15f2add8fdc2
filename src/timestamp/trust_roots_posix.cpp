#include "timestamp/openssl_handles.hpp"
#include "timestamp/trust_roots.hpp"

namespace parvola::timestamp::detail {

// OpenSSL's default paths: the distribution's CA folder and bundle (/etc/ssl/certs on Debian).
std::expected<void, std::string> loadSystemRoots(X509_STORE* store) {
    if (X509_STORE_set_default_paths(store) != 1) {
        takeOpensslError();
        return std::unexpected("the system's trust store could not be read");
    }
    return {};
}

}  // namespace parvola::timestamp::detail
