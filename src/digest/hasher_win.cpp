/*
 * Picks the Windows hasher: libgcrypt for SM3, BCrypt for SHA-256.
 */
#include "digest/hasher_win.hpp"

namespace parvola::digest {

std::expected<std::unique_ptr<Hasher>, Error> Hasher::create(HashAlgorithm algorithm) {
    return algorithm == HashAlgorithm::Sm3 ? createGcryptSm3() : createBcryptSha256();
}

}  // namespace parvola::digest
