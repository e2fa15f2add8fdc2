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

using Sha256Digest = std::array<std::uint8_t, 32>;

// Streaming SHA-256 over the platform's own implementation: OpenSSL's EVP on Linux (which uses
// the CPU's SHA instructions), BCrypt on Windows. The digest loop knows nothing else about it.
class Sha256 {
public:
    static std::expected<std::unique_ptr<Sha256>, Error> create();
    virtual ~Sha256() = default;

    // Either can fail (a provider refusing the call, a context it cannot grow); a hasher that
    // failed once gives no digest, since the bytes it took in are unknown.
    virtual std::expected<void, Error> update(std::span<const std::byte> bytes) = 0;
    // Ends the message; the hasher is spent afterwards.
    virtual std::expected<Sha256Digest, Error> finish() = 0;
};

// "0x" and the 64 lowercase hex digits of digest.
std::string digestText(const Sha256Digest& digest);

}  // namespace parvola::digest
