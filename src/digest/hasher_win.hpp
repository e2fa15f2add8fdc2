#pragma once

#include "digest/hasher.hpp"

namespace parvola::digest {

// The Windows hashers, one library each: CNG has SHA-256 but no SM3.
std::expected<std::unique_ptr<Hasher>, Error> createBcryptSha256();
std::expected<std::unique_ptr<Hasher>, Error> createGcryptSm3();

}  // namespace parvola::digest
