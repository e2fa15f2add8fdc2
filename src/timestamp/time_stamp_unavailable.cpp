#include "timestamp/time_stamp_request.hpp"
#include "timestamp/time_stamp_token.hpp"

// The Windows build has no time-stamp engine yet: every check and request says so plainly.
namespace parvola::timestamp {
namespace {

// Shared by both checks, so they report the same kind and text.
std::unexpected<TokenRefusal> unavailable() {
    return std::unexpected(TokenRefusal{TokenRefusalKind::unavailable,
                                        "time-stamp tokens are not checked on this platform yet"});
}

}  // namespace

std::expected<TokenCheck, TokenRefusal> checkToken(std::span<const std::byte>, const FileDigests&,
                                                   const TrustStore&) {
    return unavailable();
}

std::expected<TokenCheck, TokenRefusal> checkTokenFile(const std::filesystem::path&,
                                                       const FileDigests&, const TrustStore&) {
    return unavailable();
}

// Returns an Error rather than a TokenRefusal, matching the signature that makeRequest's callers
// expect.
std::expected<std::vector<std::uint8_t>, Error> makeRequest(ImprintAlgorithm,
                                                            std::span<const std::uint8_t>) {
    return std::unexpected(Error{"time-stamp requests are not written on this platform yet"});
}

}  // namespace parvola::timestamp
