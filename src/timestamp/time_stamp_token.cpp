/*
 * Checks an RFC 3161 reply or bare token against a file's digests and a trust store.
 * checkTokenFile reads a bounded prefix and hands it to checkToken, which first parses the bytes.
 * Bytes that are too large, unparsable, or carry no usable TSTInfo are refused outright. Otherwise
 * it reads the TSTInfo's facts and compares the imprint, then re-parses the token as CMS to judge
 * its one signer. That judgement covers the signature with its ESS certificate binding, the
 * signer's time-stamping purpose, and the chain as of the token's own time. Signature and trust
 * results are reported in the TokenCheck rather than as refusals, so a token with a bad signature
 * still shows what it claims.
 */
#include "timestamp/time_stamp_token.hpp"

#include <algorithm>

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include "timestamp/file_prefix.hpp"
#include "timestamp/openssl_handles.hpp"
#include "timestamp/token_time.hpp"
#include "timestamp/trust_roots.hpp"
#include "timestamp/utf8_text.hpp"

namespace parvola::timestamp {
namespace {

using namespace detail;

// Wraps a kind and detail as the error side of the checks' results.
std::unexpected<TokenRefusal> refuse(TokenRefusalKind kind, std::string detail) {
    return std::unexpected(TokenRefusal{kind, std::move(detail)});
}

// Copies a memory BIO's contents, passed through validUtf8; a BIO with nothing written gives an
// empty string.
std::string bioText(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return size > 0 ? validUtf8({data, static_cast<std::size_t>(size)}) : std::string();
}

// Used for a directory-name tsa field and for the signer's subject when the token names no TSA.
std::string nameText(const X509_NAME* name) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    // RFC 2253 order (most specific first), with text beyond ASCII kept as UTF-8.
    X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    return bioText(bio.get());
}

// Directory names get the same RFC 2253 text as certificate subjects; other kinds use OpenSSL's
// typed form, such as a "DNS:" or "URI:" prefix.
std::string generalNameText(const GENERAL_NAME* name) {
    if (name->type == GEN_DIRNAME) return nameText(name->d.directoryName);
    BioPtr bio(BIO_new(BIO_s_mem()));
    GENERAL_NAME_print(bio.get(), const_cast<GENERAL_NAME*>(name));
    return bioText(bio.get());
}

// With no_name set to 1 the OID is always dotted digits. OBJ_obj2txt returns the full length even
// when it does not fit, so the copy is clamped to 127 characters.
std::string oidText(const ASN1_OBJECT* oid) {
    char text[128];
    const int size = OBJ_obj2txt(text, sizeof text, oid, 1);
    return size > 0 ? std::string(text, std::min<std::size_t>(size, sizeof text - 1)) : "";
}

struct AlgorithmName {
    int nid;
    ImprintAlgorithm algorithm;
    const char* name;
};
// Maps the imprint OIDs the checks name; any other OID keeps ImprintAlgorithm::other and its
// dotted text.
constexpr AlgorithmName kAlgorithms[] = {
    {NID_sha256, ImprintAlgorithm::sha256, "SHA-256"},
    {NID_sm3, ImprintAlgorithm::sm3, "SM3"},
    {NID_sha384, ImprintAlgorithm::sha384, "SHA-384"},
    {NID_sha512, ImprintAlgorithm::sha512, "SHA-512"},
    {NID_sha1, ImprintAlgorithm::sha1, "SHA-1"},
};

// Gathers the TSTInfo's fields into TokenFacts. Only an unreadable genTime refuses the token. The
// serial, policy and tsa name are left empty when absent or unconvertible.
std::expected<TokenFacts, TokenRefusal> readFacts(TS_TST_INFO* info) {
    TokenFacts facts;
    TS_MSG_IMPRINT* imprint = TS_TST_INFO_get_msg_imprint(info);
    const X509_ALGOR* algorithm = TS_MSG_IMPRINT_get_algo(imprint);
    const ASN1_OBJECT* oid = nullptr;
    X509_ALGOR_get0(&oid, nullptr, nullptr, algorithm);
    // Set before the table lookup, so an unknown algorithm still gets a name.
    facts.algorithmName = oidText(oid);
    for (const AlgorithmName& known : kAlgorithms)
        if (OBJ_obj2nid(oid) == known.nid) {
            facts.algorithm = known.algorithm;
            facts.algorithmName = known.name;
        }
    const ASN1_OCTET_STRING* message = TS_MSG_IMPRINT_get_msg(imprint);
    // Copied as given, with no length check; compareImprint's equality test also compares lengths.
    facts.imprint.assign(ASN1_STRING_get0_data(message),
                         ASN1_STRING_get0_data(message) + ASN1_STRING_length(message));

    const ASN1_GENERALIZEDTIME* genTime = TS_TST_INFO_get_time(info);
    auto time = readGeneralizedTime({reinterpret_cast<const char*>(ASN1_STRING_get0_data(genTime)),
                                     static_cast<std::size_t>(ASN1_STRING_length(genTime))});
    if (!time) return refuse(TokenRefusalKind::notTimeStamp, time.error());
    facts.timeUtc = std::move(time->utc);
    facts.timeLocal = std::move(time->local);
    facts.unixSeconds = time->unixSeconds;

    // BN_bn2hex gives uppercase hex, as in "0x1A2B"; if conversion fails the serial stays empty.
    if (BIGNUM* serial = ASN1_INTEGER_to_BN(TS_TST_INFO_get_serial(info), nullptr)) {
        char* hex = BN_bn2hex(serial);
        facts.serial = std::string("0x") + (hex ? hex : "");
        OPENSSL_free(hex);
        BN_free(serial);
    }
    facts.policyOid = oidText(TS_TST_INFO_get_policy_id(info));
    if (const GENERAL_NAME* tsa = TS_TST_INFO_get_tsa(info)) facts.tsaName = generalNameText(tsa);
    return facts;
}

// The signing-certificate attribute of one version, absent when the signer did not add it.
template <typename Ess, typename Ptr>
Ptr signingCertificate(CMS_SignerInfo* signer, int nid,
                       Ess* (*decode)(Ess**, const unsigned char**, long)) {
    // A lastpos of -1 searches from the first attribute. A missing attribute, a non-sequence value
    // or a failed decode each give a null handle, which the ESS check then treats as absent.
    const int index = CMS_signed_get_attr_by_NID(signer, nid, -1);
    if (index < 0) return nullptr;
    const ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(CMS_signed_get_attr(signer, index), 0);
    if (!value || value->type != V_ASN1_SEQUENCE) return nullptr;
    const unsigned char* p = value->value.sequence->data;
    return Ptr(decode(nullptr, &p, value->value.sequence->length));
}

// Starts as invalid so that any early return reports failure.
struct SignerCheck {
    SignatureVerdict verdict = SignatureVerdict::invalid;
    std::string detail;
};

// CMS_verify takes no certificate list or store because CMS_set1_signers_certs has already
// attached the signer's certificate. The content it writes to the memory BIO is discarded. The ESS
// binding is checked only after the signature itself holds.
SignerCheck checkSignature(CMS_ContentInfo* cms, X509* signer, CMS_SignerInfo* info,
                           STACK_OF(X509) * certs) {
    BioPtr content(BIO_new(BIO_s_mem()));
    // The signer's chain is judged apart (trust); here only the signature and its digests.
    if (CMS_verify(cms, nullptr, nullptr, nullptr, content.get(),
                   CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY) != 1)
        return {SignatureVerdict::invalid, takeOpensslError()};

    auto v1 = signingCertificate<ESS_SIGNING_CERT, EssV1Ptr>(
        info, NID_id_smime_aa_signingCertificate, d2i_ESS_SIGNING_CERT);
    auto v2 = signingCertificate<ESS_SIGNING_CERT_V2, EssV2Ptr>(
        info, NID_id_smime_aa_signingCertificateV2, d2i_ESS_SIGNING_CERT_V2);
    // The binding's first entry names the signer, later ones its issuers, so the signer leads.
    CertsPtr chain(sk_X509_new_null());
    // X509_dup gives chain its own copies, so freeing chain leaves certs and signer intact.
    sk_X509_push(chain.get(), X509_dup(signer));
    for (int i = 0; i < sk_X509_num(certs); ++i)
        if (X509_cmp(sk_X509_value(certs, i), signer) != 0)
            sk_X509_push(chain.get(), X509_dup(sk_X509_value(certs, i)));
    // With require_signing_cert set to 1, a signer carrying neither ESS attribute fails here as
    // certificateNotBound.
    if (OSSL_ESS_check_signing_certs(v1.get(), v2.get(), chain.get(), 1) != 1)
        return {SignatureVerdict::certificateNotBound, takeOpensslError()};
    return {SignatureVerdict::valid, {}};
}

struct TrustCheck {
    TrustVerdict verdict = TrustVerdict::untrusted;
    std::string detail;
};

// Builds a fresh store for each check from the configured roots and verifies the signer with the
// token's certificates as intermediates. Any setup failure reads as untrusted with its reason.
TrustCheck checkTrust(X509* signer, STACK_OF(X509) * certs, std::int64_t atTime,
                      const TrustStore& trust) {
    X509StorePtr store(X509_STORE_new());
    if (!store) return {TrustVerdict::untrusted, "no memory for the trust store"};
    if (auto loaded = loadTrustRoots(store.get(), trust); !loaded)
        return {TrustVerdict::untrusted, loaded.error()};
    StoreCtxPtr context(X509_STORE_CTX_new());
    if (!context || X509_STORE_CTX_init(context.get(), store.get(), signer, certs) != 1)
        return {TrustVerdict::untrusted, takeOpensslError()};
    // The chain is judged when the token was made: a TSA certificate that expired since does not
    // void the tokens it signed while valid. The usage is its own answer, so no purpose is set.
    X509_VERIFY_PARAM_set_time(X509_STORE_CTX_get0_param(context.get()),
                               static_cast<time_t>(atTime));
    // X509_verify_cert may queue errors even though its verdict is read from the context, so the
    // queue is cleared before returning.
    if (X509_verify_cert(context.get()) == 1) return {TrustVerdict::trusted, {}};
    ERR_clear_error();
    return {TrustVerdict::untrusted,
            X509_verify_cert_error_string(X509_STORE_CTX_get_error(context.get()))};
}

// Only SHA-256 and SM3 digests are ever made, so SHA-384, SHA-512, SHA-1 and other imprints give
// unsupported. A 20-byte imprint compared against a 32-byte digest gives differs.
ImprintVerdict compareImprint(const TokenFacts& facts, const FileDigests& digests) {
    const std::optional<std::array<std::uint8_t, 32>>* digest = nullptr;
    if (facts.algorithm == ImprintAlgorithm::sha256) digest = &digests.sha256;
    if (facts.algorithm == ImprintAlgorithm::sm3) digest = &digests.sm3;
    if (!digest) return ImprintVerdict::unsupported;
    if (!*digest) return ImprintVerdict::notComputed;
    return std::ranges::equal(**digest, facts.imprint) ? ImprintVerdict::matches
                                                       : ImprintVerdict::differs;
}

// The token inside a reply, or the bytes themselves as a token; both DER with nothing after.
std::expected<Pkcs7Ptr, TokenRefusal> readToken(std::span<const std::byte> der) {
    // Both parses must consume every byte (p == end), so trailing data or a cut-short file is
    // refused.
    const auto* begin = reinterpret_cast<const unsigned char*>(der.data());
    const auto* end = begin + der.size();
    const long size = static_cast<long>(der.size());
    const unsigned char* p = begin;
    // The reply form is tried first; a bare token does not parse as a TS_RESP and falls through.
    if (TsRespPtr reply(d2i_TS_RESP(nullptr, &p, size)); reply && p == end) {
        TS_STATUS_INFO* status = TS_RESP_get_status_info(reply.get());
        const long code = ASN1_INTEGER_get(TS_STATUS_INFO_get0_status(status));
        // 0 granted, 1 granted with modifications; the others carry no token.
        PKCS7* token = TS_RESP_get_token(reply.get());
        if ((code != 0 && code != 1) || !token)
            return refuse(TokenRefusalKind::rejected,
                          "the reply's status is " + std::to_string(code) + " and it has no token");
        // A copy is taken because the reply, which owns token, is freed at the end of this block.
        return Pkcs7Ptr(PKCS7_dup(token));
    }
    // The failed reply parse queues errors that would otherwise attach to later messages, and p is
    // rewound for the second attempt.
    ERR_clear_error();
    p = begin;
    Pkcs7Ptr token(d2i_PKCS7(nullptr, &p, size));
    if (!token || p != end) {
        ERR_clear_error();
        return refuse(TokenRefusalKind::notTimeStamp,
                      "not a DER time-stamp reply or token, or cut short");
    }
    return token;
}

}  // namespace

// The order matters: the size bound, then structure, then facts, then signature and trust. Only
// the first three can refuse; every later problem becomes a verdict in the returned check.
std::expected<TokenCheck, TokenRefusal> checkToken(std::span<const std::byte> der,
                                                   const FileDigests& digests,
                                                   const TrustStore& trust) {
    // For example, 1,048,577 bytes from checkTokenFile's prefix read lands here as tooLarge
    // without any parsing.
    if (der.size() > kMaxTokenBytes)
        return refuse(TokenRefusalKind::tooLarge, "larger than a time-stamp token can be");
    auto token = readToken(der);
    if (!token) return std::unexpected(token.error());
    // This fails when the signed content is some other type, such as plain data.
    TstInfoPtr info(PKCS7_to_TS_TST_INFO(token->get()));
    if (!info) {
        ERR_clear_error();
        return refuse(TokenRefusalKind::notTimeStamp, "the signed content is not a TSTInfo");
    }
    auto facts = readFacts(info.get());
    if (!facts) return std::unexpected(facts.error());

    TokenCheck check;
    check.facts = std::move(*facts);
    // The imprint is compared before any signature work, so it is reported even when the signature
    // cannot be checked.
    check.imprint = compareImprint(check.facts, digests);

    // The CMS API reads the same token again from its DER, which the TS API kept as it came.
    unsigned char* encoded = nullptr;
    // If encoding fails, encodedSize is not positive and cms stays null, which leads to the
    // single-signer message below.
    const int encodedSize = i2d_PKCS7(token->get(), &encoded);
    const unsigned char* p = encoded;
    CmsPtr cms(encodedSize > 0 ? d2i_CMS_ContentInfo(nullptr, &p, encodedSize) : nullptr);
    OPENSSL_free(encoded);
    STACK_OF(CMS_SignerInfo)* signers = cms ? CMS_get0_SignerInfos(cms.get()) : nullptr;
    // An early return here leaves signature as invalid and trust as untrusted, their defaults.
    if (!signers || sk_CMS_SignerInfo_num(signers) != 1) {
        ERR_clear_error();
        check.signatureDetail = "a time-stamp token has exactly one signer";
        return check;
    }
    CertsPtr certs(CMS_get1_certs(cms.get()));
    CMS_SignerInfo* signerInfo = sk_CMS_SignerInfo_value(signers, 0);
    // CMS_set1_signers_certs matches the token's certificates to the signer info, so get0_algs
    // below finds the signer's certificate only if the token carries it.
    CMS_set1_signers_certs(cms.get(), certs.get(), 0);
    X509* signer = nullptr;
    CMS_SignerInfo_get0_algs(signerInfo, nullptr, &signer, nullptr, nullptr);
    if (!signer) {
        ERR_clear_error();
        check.signature = SignatureVerdict::noSignerCertificate;
        check.signatureDetail = "the token carries no certificate for its signer";
        return check;
    }
    // Only when the TSTInfo has no tsa field; tsaNameFromCertificate records the fallback.
    if (check.facts.tsaName.empty()) {
        check.facts.tsaName = nameText(X509_get_subject_name(signer));
        check.facts.tsaNameFromCertificate = true;
    }
    SignerCheck signature = checkSignature(cms.get(), signer, signerInfo, certs.get());
    check.signature = signature.verdict;
    check.signatureDetail = std::move(signature.detail);
    // The purpose is judged on the certificate alone, apart from the signature and chain verdicts.
    check.timeStampingUsage = X509_check_purpose(signer, X509_PURPOSE_TIMESTAMP_SIGN, 0) == 1;
    // The chain is judged at genTime: a certificate whose notAfter lies before now but after
    // genTime still verifies.
    TrustCheck chain = checkTrust(signer, certs.get(), check.facts.unixSeconds, trust);
    check.trust = chain.verdict;
    check.trustDetail = std::move(chain.detail);
    // Leaves OpenSSL's queue empty for the caller, whatever the checks above left in it.
    ERR_clear_error();
    return check;
}

// Open and read failures both map to unreadable, with a detail saying which one happened.
std::expected<TokenCheck, TokenRefusal> checkTokenFile(const std::filesystem::path& path,
                                                       const FileDigests& digests,
                                                       const TrustStore& trust) {
    // One byte past the bound tells a file that is too large without reading the rest of it.
    auto bytes = readFilePrefix(path, kMaxTokenBytes + 1);
    if (!bytes)
        return refuse(TokenRefusalKind::unreadable, bytes.error() == FileReadFailure::cannotOpen
                                                        ? "the file could not be opened"
                                                        : "the file could not be read");
    return checkToken(*bytes, digests, trust);
}

}  // namespace parvola::timestamp
