#pragma once

#include <expected>
#include <string>

#include <openssl/x509.h>

#include "timestamp/time_stamp_token.hpp"

namespace parvola::timestamp::detail {

// Fills store with the roots trust names: only the PEM certificates of its CA file when it has
// one, else the system's. Fails with a reason when none could be read.
std::expected<void, std::string> loadTrustRoots(X509_STORE* store, const TrustStore& trust);

// The system's trusted roots, added to store: the platform's own half of the above.
std::expected<void, std::string> loadSystemRoots(X509_STORE* store);

}  // namespace parvola::timestamp::detail
