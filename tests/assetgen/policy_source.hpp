#pragma once

#include <string>
#include <string_view>

#include <openssl/evp.h>

namespace parvola::testing {

// The policy hash source of bytes, worked out with OpenSSL rather than the generator's own code.
inline std::string sha256Source(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    unsigned char base64[64] = {};
    EVP_EncodeBlock(base64, digest, static_cast<int>(length));
    return "'sha256-" + std::string(reinterpret_cast<char*>(base64)) + "'";
}

}  // namespace parvola::testing
