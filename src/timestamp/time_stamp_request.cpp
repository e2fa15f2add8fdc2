/*
 * Writes a DER time-stamp request. The algorithm picks an OpenSSL digest, and the given digest
 * must match its size. A fresh random nonce is drawn, and the imprint, nonce, version and certReq
 * are set on a TS_REQ, which is then encoded and copied into a byte vector. Each failure becomes
 * an Error, with OpenSSL's queued reason appended when there is one.
 */
#include "timestamp/time_stamp_request.hpp"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "timestamp/openssl_handles.hpp"

namespace parvola::timestamp {
namespace {

using namespace detail;

// For example, this yields "no nonce: " followed by OpenSSL's text, or only "no nonce" when the
// queue is empty.
std::unexpected<Error> fail(std::string what) {
    std::string reason = takeOpensslError();
    if (!reason.empty()) what += ": " + reason;
    return std::unexpected(Error{std::move(what)});
}

}  // namespace

std::expected<std::vector<std::uint8_t>, Error> makeRequest(ImprintAlgorithm algorithm,
                                                            std::span<const std::uint8_t> digest) {
    const EVP_MD* md = algorithm == ImprintAlgorithm::sha256 ? EVP_sha256()
                       : algorithm == ImprintAlgorithm::sm3  ? EVP_sm3()
                                                             : nullptr;
    if (!md) return std::unexpected(Error{"a request is written for SHA-256 or SM3 only"});
    // Both supported algorithms give 32 bytes, so a 20-byte digest fails here.
    if (digest.size() != static_cast<std::size_t>(EVP_MD_get_size(md)))
        return std::unexpected(Error{"the digest's size does not fit its algorithm"});

    TsReqPtr request(TS_REQ_new());
    std::unique_ptr<TS_MSG_IMPRINT, FreeWith<TS_MSG_IMPRINT_free>> imprint(TS_MSG_IMPRINT_new());
    std::unique_ptr<X509_ALGOR, FreeWith<X509_ALGOR_free>> algor(X509_ALGOR_new());
    if (!request || !imprint || !algor) return fail("no memory for the request");
    X509_ALGOR_set_md(algor.get(), md);
    // Eight random bytes become a non-negative BIGNUM, then the ASN1_INTEGER that the request
    // carries.
    unsigned char nonceBytes[8];
    if (RAND_bytes(nonceBytes, sizeof nonceBytes) != 1) return fail("no random nonce");
    std::unique_ptr<BIGNUM, FreeWith<BN_free>> nonceNumber(
        BN_bin2bn(nonceBytes, sizeof nonceBytes, nullptr));
    std::unique_ptr<ASN1_INTEGER, FreeWith<ASN1_INTEGER_free>> nonce(
        nonceNumber ? BN_to_ASN1_INTEGER(nonceNumber.get(), nullptr) : nullptr);
    if (!nonce) return fail("no nonce");
    // The set calls store copies, so imprint, algor and nonce stay owned by their local handles
    // and are freed on every return.
    if (TS_MSG_IMPRINT_set_algo(imprint.get(), algor.get()) != 1 ||
        TS_MSG_IMPRINT_set_msg(imprint.get(), const_cast<unsigned char*>(digest.data()),
                               static_cast<int>(digest.size())) != 1 ||
        TS_REQ_set_version(request.get(), 1) != 1 ||
        TS_REQ_set_msg_imprint(request.get(), imprint.get()) != 1 ||
        TS_REQ_set_nonce(request.get(), nonce.get()) != 1 ||
        TS_REQ_set_cert_req(request.get(), 1) != 1)
        return fail("the request could not be made");

    unsigned char* der = nullptr;
    // With der null, i2d allocates the buffer itself; its bytes are copied out and it is released
    // with OPENSSL_free.
    const int size = i2d_TS_REQ(request.get(), &der);
    if (size <= 0) return fail("the request could not be encoded");
    std::vector<std::uint8_t> bytes(der, der + size);
    OPENSSL_free(der);
    return bytes;
}

}  // namespace parvola::timestamp
