#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace parvola::timestamp {

// Largest token file read. A reply with its TSA's chain is a few kilobytes; a mebibyte takes
// long chains too and still refuses a wrongly chosen large file without reading it.
inline constexpr std::size_t kMaxTokenBytes = std::size_t{1} << 20;

enum class ImprintAlgorithm { sha256, sm3, sha384, sha512, sha1, other };

// What a token says, read from its TSTInfo and signer.
struct TokenFacts {
    ImprintAlgorithm algorithm = ImprintAlgorithm::other;
    // "SHA-256", "SM3", ... or the algorithm's dotted OID when it is none of those.
    std::string algorithmName;
    std::vector<std::uint8_t> imprint;
    // The TSTInfo's tsa field as text; the signer certificate's subject when the field is absent.
    std::string tsaName;
    bool tsaNameFromCertificate = false;
    // genTime in ISO 8601: UTC with "Z", and this computer's local time with its offset.
    std::string timeUtc;
    std::string timeLocal;
    std::int64_t unixSeconds = 0;
    // "0x" and the serial number's hex digits, as `openssl ts -text` prints it.
    std::string serial;
    std::string policyOid;
};

// Whether the imprint equals the file's digest in the token's algorithm. notComputed: the
// algorithm is one the run can make (SM3) but this run did not; unsupported: any other.
enum class ImprintVerdict { matches, differs, notComputed, unsupported };

// The CMS signature over the TSTInfo, checked with the signer certificate the token carries,
// that certificate bound to the signature by the ESSCertID or ESSCertIDv2 attribute.
enum class SignatureVerdict { valid, invalid, noSignerCertificate, certificateNotBound };

enum class TrustVerdict { trusted, untrusted };

struct TokenCheck {
    TokenFacts facts;
    ImprintVerdict imprint = ImprintVerdict::differs;
    SignatureVerdict signature = SignatureVerdict::invalid;
    // The signer certificate's usage is time-stamping only, marked critical (RFC 3161's rule).
    bool timeStampingUsage = false;
    // Whether the signer's chain, built from the certificates in the token, reaches a root of the
    // trust store, judged at the token's time; separate from the signature so that a valid
    // signature by an unknown issuer reads as neither success nor forgery.
    TrustVerdict trust = TrustVerdict::untrusted;
    // OpenSSL's reason when the signature or the chain fails, for the details.
    std::string signatureDetail;
    std::string trustDetail;
};

// The file's digests from its run; a digest the run did not make is absent.
struct FileDigests {
    std::optional<std::array<std::uint8_t, 32>> sha256;
    std::optional<std::array<std::uint8_t, 32>> sm3;
};

// Where trusted roots come from: the system's CA store when caFile is absent, else only the
// certificates in that PEM file.
struct TrustStore {
    std::optional<std::filesystem::path> caFile;
};

enum class TokenRefusalKind {
    unreadable,    // the file could not be opened or read
    tooLarge,      // more than kMaxTokenBytes
    notTimeStamp,  // not DER, truncated, or DER of something else
    rejected,      // a reply whose status grants no token
};

struct TokenRefusal {
    TokenRefusalKind kind;
    std::string detail;
};

// Checks a DER TimeStampResp (.tsr) or a bare DER TimeStampToken (.tst: a CMS ContentInfo),
// whichever the bytes are, with nothing after it.
std::expected<TokenCheck, TokenRefusal> checkToken(std::span<const std::byte> der,
                                                   const FileDigests& digests,
                                                   const TrustStore& trust);

// Reads at most kMaxTokenBytes of path and checks it as above.
std::expected<TokenCheck, TokenRefusal> checkTokenFile(const std::filesystem::path& path,
                                                       const FileDigests& digests,
                                                       const TrustStore& trust);

}  // namespace parvola::timestamp
