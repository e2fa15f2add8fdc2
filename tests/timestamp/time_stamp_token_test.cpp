/*
 * Checks checkToken and checkTokenFile against the tokens in the TSA fixture folder. Their
 * verdicts on imprint, signature, time-stamping usage and trust, and the facts they read, are held
 * against what `openssl ts` prints and whether it verifies. Cases cover good replies and bare
 * tokens, another file's token, altered bytes, and signers without the usage, the binding or any
 * certificate. They also cover trust stores, digests not made or not supported, input that is no
 * granted token, the size bound, and a sweep over every prefix and every single changed byte.
 */
#include "timestamp/time_stamp_token.hpp"

#include <time.h>

#include <algorithm>
#include <string>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "tsa_fixture.hpp"

namespace parvola::timestamp {
namespace {

using test::readBytes;
using test::run;
using test::tsaFile;

// SHA-256 and SM3 of fixture.bin, both taken with OpenSSL rather than the code under test.
FileDigests fixtureDigests() {
    return {test::fileDigest(tsaFile("fixture.bin"), EVP_sha256()),
            test::fileDigest(tsaFile("fixture.bin"), EVP_sm3())};
}

// Built once, at static initialisation, and used wherever a test names no store of its own.
const TrustStore kTestRoot{tsaFile("root.pem")};

// A refusal counts as a test failure with its detail. A default TokenCheck is still returned, so
// the caller's own expectations run and report.
TokenCheck checkOrFail(const std::vector<std::byte>& bytes, const FileDigests& digests,
                       const TrustStore& trust = kTestRoot) {
    auto check = checkToken(bytes, digests, trust);
    EXPECT_TRUE(check) << (check ? "" : check.error().detail);
    return check ? *check : TokenCheck{};
}

// A line of `openssl ts -reply -text` for the token, without its label.
std::string opensslField(const std::string& token, const std::string& label) {
    // A name ending in .tst is a bare token, which openssl reads and prints only with -token_in
    // -token_out.
    const bool bare = token.ends_with(".tst");
    const std::string text =
        run("openssl ts -reply -text -in " + token + (bare ? " -token_in -token_out" : ""));
    const auto at = text.find(label + ": ");
    // A missing label gives a text such as "(no Serial number)", which no expected value equals,
    // so the comparison fails and shows why.
    if (at == std::string::npos) return "(no " + label + ")";
    const auto start = at + label.size() + 2;
    // The rest of the line after "label: ", e.g. "0x2A" from "Serial number: 0x2A". With no
    // newline after it, find gives npos and substr stops at the end of the text.
    return text.substr(start, text.find('\n', start) - start);
}

// The reference answer: openssl's own verification against the file and the test's root.
bool opensslVerifies(const std::string& token) {
    // Output is discarded; only the status counts, zero when openssl accepted the token.
    int status = 0;
    run("openssl ts -verify -data fixture.bin -CAfile root.pem -in " + token +
            (token.ends_with(".tst") ? " -token_in" : "") + " >/dev/null 2>&1",
        &status);
    return status == 0;
}

std::string asOpensslPrintsTime(std::int64_t seconds) {
    const time_t t = static_cast<time_t>(seconds);
    struct tm utc {};
    gmtime_r(&t, &utc);
    char text[64];
    // The form openssl prints, with %e padding the day with a space: zero seconds give "Jan  1
    // 00:00:00 1970 GMT".
    std::strftime(text, sizeof text, "%b %e %H:%M:%S %Y GMT", &utc);
    return text;
}

struct GoodToken {
    const char* file;
    const char* algorithm;
    const char* serial;
    const char* policy;
    // The expected tsaNameFromCertificate, true only for good_v1.tsr.
    bool nameFromCertificate;
};

class GoodTokens : public testing::TestWithParam<GoodToken> {};

// Replies and bare tokens, ESSCertIDv2 and ESSCertID, SHA-256 and SM3, and one signed with the
// CMS tool instead of the TSA's: each matches the file, is signed, bound, usable and trusted.
TEST_P(GoodTokens, MatchTheFileAndReadAsOpensslReadsThem) {
    const GoodToken& t = GetParam();
    const TokenCheck check = checkOrFail(readBytes(tsaFile(t.file)), fixtureDigests());
    EXPECT_EQ(check.imprint, ImprintVerdict::matches);
    EXPECT_EQ(check.signature, SignatureVerdict::valid) << check.signatureDetail;
    EXPECT_TRUE(check.timeStampingUsage);
    EXPECT_EQ(check.trust, TrustVerdict::trusted) << check.trustDetail;
    EXPECT_EQ(check.facts.algorithmName, t.algorithm);
    EXPECT_EQ(check.facts.serial, t.serial);
    // Held against openssl's print too, so the serial's form, hex after 0x, follows openssl's.
    EXPECT_EQ(check.facts.serial, opensslField(t.file, "Serial number"));
    EXPECT_EQ(check.facts.policyOid, t.policy);
    EXPECT_EQ(asOpensslPrintsTime(check.facts.unixSeconds), opensslField(t.file, "Time stamp"));
    EXPECT_TRUE(check.facts.timeUtc.ends_with("Z")) << check.facts.timeUtc;
    // The organisation's non-ASCII part checks that the name comes out as UTF-8.
    EXPECT_EQ(check.facts.tsaName, "CN=Parvola test TSA,O=Parvola 測試");
    EXPECT_EQ(check.facts.tsaNameFromCertificate, t.nameFromCertificate);
    EXPECT_TRUE(opensslVerifies(t.file));
}

INSTANTIATE_TEST_SUITE_P(
    TimeStampToken, GoodTokens,
    testing::Values(GoodToken{"good.tsr", "SHA-256", "0x2A", "1.2.3.4.1", false},
                    GoodToken{"good.tst", "SHA-256", "0x2A", "1.2.3.4.1", false},
                    GoodToken{"good_v1.tsr", "SHA-256", "0x2B", "1.2.3.4.2", true},
                    GoodToken{"sm3.tsr", "SM3", "0x2C", "1.2.3.4.1", false},
                    GoodToken{"by_hand.tst", "SHA-256", "0x2A", "1.2.3.4.1", false}),
    [](const testing::TestParamInfo<GoodToken>& info) {
        // Test names allow no dot, so "good.tsr" becomes "good_tsr".
        std::string name = info.param.file;
        std::ranges::replace(name, '.', '_');
        return name;
    });

TEST(TimeStampToken, ForAnotherFileDiffersButIsStillSigned) {
    const TokenCheck check = checkOrFail(readBytes(tsaFile("other.tsr")), fixtureDigests());
    // other.tsr stamps other.bin: its signature holds, but its imprint is not this file's, so
    // openssl's verify against fixture.bin fails.
    EXPECT_EQ(check.imprint, ImprintVerdict::differs);
    EXPECT_EQ(check.signature, SignatureVerdict::valid);
    EXPECT_EQ(check.trust, TrustVerdict::trusted);
    EXPECT_FALSE(opensslVerifies("other.tsr"));
}

// The signature's last byte changed, in a reply and in a bare token; and another file's token
// with its imprint rewritten to this file's digest, which the signed message digest must catch.
TEST(TimeStampToken, AlteredBytesMakeTheSignatureInvalid) {
    const FileDigests digests = fixtureDigests();
    for (const char* file : {"good.tsr", "good.tst"}) {
        SCOPED_TRACE(file);
        auto bytes = readBytes(tsaFile(file));
        // The low bit of the last byte is flipped; the imprint still matches, so only the
        // signature may fail.
        bytes.back() ^= std::byte{0x01};
        const TokenCheck check = checkOrFail(bytes, digests);
        EXPECT_EQ(check.imprint, ImprintVerdict::matches);
        EXPECT_EQ(check.signature, SignatureVerdict::invalid);
        EXPECT_FALSE(check.signatureDetail.empty());
    }

    auto forged = readBytes(tsaFile("other.tsr"));
    const auto otherDigest = test::fileDigest(tsaFile("other.bin"), EVP_sha256());
    // Finds the first place where other.bin's SHA-256 stands in the reply, comparing each
    // std::byte with a uint8_t by value.
    const auto at = std::ranges::search(forged, otherDigest, [](std::byte b, std::uint8_t d) {
        return std::to_integer<std::uint8_t>(b) == d;
    });
    ASSERT_FALSE(at.empty());
    // The fixture's SHA-256 is written over it, so the imprint now matches this file and only the
    // signature can tell.
    std::ranges::transform(*digests.sha256, at.begin(),
                           [](std::uint8_t d) { return std::byte{d}; });
    const TokenCheck check = checkOrFail(forged, digests);
    EXPECT_EQ(check.imprint, ImprintVerdict::matches);
    EXPECT_EQ(check.signature, SignatureVerdict::invalid);
}

TEST(TimeStampToken, SignerWithoutTheTimeStampingUsageIsToldApart) {
    const TokenCheck check = checkOrFail(readBytes(tsaFile("no_usage.tst")), fixtureDigests());
    EXPECT_EQ(check.imprint, ImprintVerdict::matches);
    EXPECT_EQ(check.signature, SignatureVerdict::valid) << check.signatureDetail;
    // The signer lacks the usage: signature and trust still pass and only the flag is false, while
    // openssl refuses the token outright.
    EXPECT_FALSE(check.timeStampingUsage);
    EXPECT_EQ(check.trust, TrustVerdict::trusted) << check.trustDetail;
    EXPECT_FALSE(opensslVerifies("no_usage.tst"));
}

TEST(TimeStampToken, SignerNotNamedBySigningCertificateIsNotBound) {
    const TokenCheck check = checkOrFail(readBytes(tsaFile("unbound.tst")), fixtureDigests());
    EXPECT_EQ(check.signature, SignatureVerdict::certificateNotBound);
    EXPECT_FALSE(opensslVerifies("unbound.tst"));
}

TEST(TimeStampToken, ReplyWithoutCertificatesHasNoSigner) {
    const TokenCheck check = checkOrFail(readBytes(tsaFile("no_cert.tsr")), fixtureDigests());
    EXPECT_EQ(check.imprint, ImprintVerdict::matches);
    EXPECT_EQ(check.signature, SignatureVerdict::noSignerCertificate);
    EXPECT_EQ(check.trust, TrustVerdict::untrusted);
    // With no certificate there is no signer and no trust, yet the token's own facts, such as its
    // serial, are still read.
    EXPECT_EQ(check.facts.serial, "0x2F");
}

// Trust is its own answer: the same valid token under the test's root, under a root it does not
// chain to, and under a store that cannot be read.
TEST(TimeStampToken, TrustDependsOnlyOnTheStore) {
    struct Case {
        std::filesystem::path store;
        TrustVerdict trust;
    };
    // A store that cannot be read gives untrusted, like a wrong root, rather than a refusal of the
    // token.
    for (const Case& c : {Case{tsaFile("root.pem"), TrustVerdict::trusted},
                          Case{tsaFile("other_root.pem"), TrustVerdict::untrusted},
                          Case{tsaFile("missing.pem"), TrustVerdict::untrusted}}) {
        SCOPED_TRACE(c.store.string());
        const TokenCheck check =
            checkOrFail(readBytes(tsaFile("good.tsr")), fixtureDigests(), TrustStore{c.store});
        EXPECT_EQ(check.signature, SignatureVerdict::valid);
        EXPECT_EQ(check.trust, c.trust);
        // trustDetail is empty exactly when the token is trusted.
        EXPECT_EQ(check.trustDetail.empty(), c.trust == TrustVerdict::trusted) << check.trustDetail;
    }
}

TEST(TimeStampToken, DigestsTheRunDidNotMakeAreNamedNotCompared) {
    FileDigests sha256Only = fixtureDigests();
    // Without an SM3 digest, the SM3 token's imprint is notComputed rather than differs.
    sha256Only.sm3.reset();
    EXPECT_EQ(checkOrFail(readBytes(tsaFile("sm3.tsr")), sha256Only).imprint,
              ImprintVerdict::notComputed);
    const TokenCheck sha384 = checkOrFail(readBytes(tsaFile("sha384.tsr")), fixtureDigests());
    // A SHA-384 imprint is named and its signature checked, though it is not compared.
    EXPECT_EQ(sha384.imprint, ImprintVerdict::unsupported);
    EXPECT_EQ(sha384.facts.algorithmName, "SHA-384");
    EXPECT_EQ(sha384.signature, SignatureVerdict::valid);
}

TEST(TimeStampToken, RefusesWhatIsNoGrantedToken) {
    const auto good = readBytes(tsaFile("good.tsr"));
    const std::string text = "-----BEGIN PKCS7-----\nnot DER at all\n";
    struct Case {
        const char* name;
        std::vector<std::byte> bytes;
        TokenRefusalKind kind;
    };
    // Entries with {} bytes are filled in below by index, so those indexes must follow this order.
    std::vector<Case> cases = {
        {"truncated reply",
         {good.begin(), good.begin() + good.size() / 2},
         TokenRefusalKind::notTimeStamp},
        {"one byte short", {good.begin(), good.end() - 1}, TokenRefusalKind::notTimeStamp},
        {"a byte after it", good, TokenRefusalKind::notTimeStamp},
        {"text", {}, TokenRefusalKind::notTimeStamp},
        {"empty", {}, TokenRefusalKind::notTimeStamp},
        {"a certificate", {}, TokenRefusalKind::notTimeStamp},
        {"rejected reply", readBytes(tsaFile("rejected.tsr")), TokenRefusalKind::rejected},
        {"bound exceeded", std::vector<std::byte>(kMaxTokenBytes + 1), TokenRefusalKind::tooLarge},
    };
    // A whole reply with one trailing zero byte.
    cases[2].bytes.push_back(std::byte{0});
    for (char c : text) cases[3].bytes.push_back(static_cast<std::byte>(c));
    // The root certificate, turned to DER by openssl in the fixture folder: valid DER but no
    // token.
    run("openssl x509 -in root.pem -outform DER -out root.der");
    cases[5].bytes = readBytes(tsaFile("root.der"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto check = checkToken(c.bytes, fixtureDigests(), kTestRoot);
        ASSERT_FALSE(check);
        EXPECT_EQ(check.error().kind, c.kind);
        // Every refusal carries a detail.
        EXPECT_FALSE(check.error().detail.empty());
    }
}

// Every prefix of a reply is refused, and a reply with any one byte changed is refused or
// answered, never with a crash and never as a valid signature over changed bytes.
TEST(TimeStampToken, EveryPrefixAndEveryChangedByteIsAnsweredSafely) {
    const FileDigests digests = fixtureDigests();
    const auto good = readBytes(tsaFile("good.tsr"));
    // Sizes from 0 through one short of the whole reply must all be refused.
    for (std::size_t size = 0; size < good.size(); ++size) {
        auto check = checkToken(std::span(good).first(size), digests, kTestRoot);
        ASSERT_FALSE(check) << size;
    }
    const TokenCheck original = checkOrFail(good, digests);
    int answered = 0;
    for (std::size_t at = 0; at < good.size(); ++at) {
        auto changed = good;
        // Each byte in turn is XORed with 0x5a, so every position gets changed.
        changed[at] ^= std::byte{0x5a};
        auto check = checkToken(changed, digests, kTestRoot);
        if (!check) continue;
        ++answered;
        // A changed byte among the certificates beside the signer's may leave the signature
        // whole; then every signed fact must read as it did.
        if (check->signature == SignatureVerdict::valid) {
            SCOPED_TRACE(at);
            EXPECT_EQ(check->facts.imprint, original.facts.imprint);
            EXPECT_EQ(check->facts.serial, original.facts.serial);
            EXPECT_EQ(check->facts.timeUtc, original.facts.timeUtc);
            EXPECT_EQ(check->facts.policyOid, original.facts.policyOid);
            EXPECT_EQ(check->facts.tsaName, original.facts.tsaName);
        }
    }
    // At least one changed reply must be answered, or the checks on valid signatures never ran.
    EXPECT_GT(answered, 0);
}

TEST(TimeStampToken, FileIsReadUpToTheBound) {
    // These files go under gtest's TempDir, not the fixture folder.
    const auto dir = std::filesystem::path(testing::TempDir()) / "parvola_token_files";
    std::filesystem::create_directories(dir);
    // Ten megabytes of junk is refused by its size; junk of exactly the bound is read and refused
    // as no token.
    struct Case {
        const char* name;
        std::size_t size;
        TokenRefusalKind kind;
    };
    // 10u << 20 is 10,485,760 bytes.
    for (const Case& c :
         {Case{"junk10m.tsr", 10u << 20, TokenRefusalKind::tooLarge},
          Case{"junk_at_bound.tsr", kMaxTokenBytes, TokenRefusalKind::notTimeStamp}}) {
        SCOPED_TRACE(c.name);
        std::vector<std::byte> junk(c.size);
        // A varied pattern, i * 131 % 251; at i = 2 it gives 11.
        for (std::size_t i = 0; i < junk.size(); ++i) junk[i] = std::byte(i * 131 % 251);
        test::writeBytes(dir / c.name, junk);
        auto check = checkTokenFile(dir / c.name, fixtureDigests(), kTestRoot);
        ASSERT_FALSE(check);
        EXPECT_EQ(check.error().kind, c.kind);
    }
    auto missing = checkTokenFile(dir / "missing.tsr", fixtureDigests(), kTestRoot);
    ASSERT_FALSE(missing);
    // A file that does not exist is unreadable.
    EXPECT_EQ(missing.error().kind, TokenRefusalKind::unreadable);
    auto good = checkTokenFile(tsaFile("good.tsr"), fixtureDigests(), kTestRoot);
    ASSERT_TRUE(good);
    EXPECT_EQ(good->imprint, ImprintVerdict::matches);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace parvola::timestamp
