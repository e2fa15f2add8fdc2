#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

#include "core/error.hpp"

namespace parvola::digest {

// Both hashes the program makes give 256 bits.
using Digest256 = std::array<std::uint8_t, 32>;

// SHA-256 is the card's fingerprint; SM3 (GB/T 32905) is made beside it on request, for the
// deposit services that ask for it.
enum class HashAlgorithm { Sha256, Sm3 };

// Streaming hash over the platform's own implementation: OpenSSL's EVP on Linux (which uses the
// CPU's SHA instructions) for both; on Windows BCrypt for SHA-256 and libgcrypt for SM3, which
// CNG does not offer. The digest loop knows nothing else about it.
class Hasher {
public:
    static std::expected<std::unique_ptr<Hasher>, Error> create(HashAlgorithm algorithm);
    virtual ~Hasher() = default;

    // Either can fail (a provider refusing the call, a context it cannot grow); a hasher that
    // failed once gives no digest, since the bytes it took in are unknown.
    virtual std::expected<void, Error> update(std::span<const std::byte> bytes) = 0;
    // Ends the message; the hasher is spent afterwards.
    virtual std::expected<Digest256, Error> finish() = 0;
};

// "0x" and the 64 lowercase hex digits of digest.
std::string digestText(const Digest256& digest);

}  // namespace parvola::digest
