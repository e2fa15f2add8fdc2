/*
 * Each request from makeRequest is written into the TSA fixture folder and read back by `openssl
 * ts -query -text`, whose hash name, imprint dump, certificate line and nonce line must show.
 * openssl's own TSA then answers it, and both openssl's verify and checkTokenFile must accept the
 * reply. Two more tests check that two requests for one digest differ, and that unnamed algorithms
 * or a digest of the wrong length are refused.
 */
#include "timestamp/time_stamp_request.hpp"

#include <sstream>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "timestamp/time_stamp_token.hpp"
#include "tsa_fixture.hpp"

namespace parvola::timestamp {
namespace {

using test::run;
using test::tsaFile;

// The "Message data" hex dump and the other lines of `openssl ts -query -text`, read back.
struct ReadBack {
    std::string text;
    std::string imprintHex;
};

// Lines after "Message data:" that hold " - " belong to the dump, and the first other line ends
// it. From each, the 47 characters after " - " are taken, room for sixteen two-digit bytes and
// fifteen separators; spaces and dashes are then dropped, leaving only hex digits.
ReadBack readBack(const std::string& file) {
    ReadBack back{run("openssl ts -query -text -in " + file), {}};
    std::istringstream lines(back.text);
    bool inDump = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("Message data:")) {
            inDump = true;
        } else if (inDump && line.find(" - ") != std::string::npos) {
            const std::string dump = line.substr(line.find(" - ") + 3, 47);
            for (char c : dump)
                if (c != ' ' && c != '-') back.imprintHex += c;
        } else {
            inDump = false;
        }
    }
    return back;
}

// Lowercase, two digits a byte, to compare with the dump's digits: a byte of 0x0a gives "0a". The
// buffer of three holds the two digits and the terminator.
std::string hex(const std::array<std::uint8_t, 32>& digest) {
    std::string text;
    char two[3];
    for (std::uint8_t b : digest) {
        std::snprintf(two, sizeof two, "%02x", b);
        text += two;
    }
    return text;
}

std::vector<std::byte> asBytes(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::byte> out(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) out[i] = std::byte{bytes[i]};
    return out;
}

// Each request reads back in openssl with its imprint, a nonce and certReq, and the test's TSA
// answers it with a token that checks against the file.
TEST(TimeStampRequest, ReadsBackInOpensslAndIsAnsweredByATsa) {
    struct Case {
        ImprintAlgorithm algorithm;
        const EVP_MD* md;
        const char* opensslName;
    };
    for (const Case& c : {Case{ImprintAlgorithm::sha256, EVP_sha256(), "sha256"},
                          Case{ImprintAlgorithm::sm3, EVP_sm3(), "sm3"}}) {
        SCOPED_TRACE(c.opensslName);
        // The digest is taken by OpenSSL, apart from the code under test.
        const auto digest = test::fileDigest(tsaFile("fixture.bin"), c.md);
        auto request = makeRequest(c.algorithm, digest);
        ASSERT_TRUE(request) << request.error().message;
        // One file per algorithm, so the cases do not overwrite each other's request or reply.
        const std::string name = std::string("request_") + c.opensslName;
        test::writeBytes(tsaFile(name + ".tsq"), asBytes(*request));

        const ReadBack back = readBack(name + ".tsq");
        EXPECT_NE(back.text.find(std::string("Hash Algorithm: ") + c.opensslName),
                  std::string::npos)
            << back.text;
        EXPECT_EQ(back.imprintHex, hex(digest));
        EXPECT_NE(back.text.find("Certificate required: yes"), std::string::npos);
        EXPECT_NE(back.text.find("Nonce: 0x"), std::string::npos);

        int status = 0;
        run("openssl ts -reply -config ts.cnf -section roundtrip -queryfile " + name +
                ".tsq -out " + name + ".tsr 2>/dev/null",
            &status);
        // run's status is pclose's, zero only when openssl exited with zero.
        ASSERT_EQ(status, 0);
        // openssl also holds the reply to the request: the same imprint and nonce.
        run("openssl ts -verify -queryfile " + name + ".tsq -in " + name +
                ".tsr -CAfile root.pem >/dev/null 2>&1",
            &status);
        EXPECT_EQ(status, 0);
        FileDigests digests;
        (c.algorithm == ImprintAlgorithm::sm3 ? digests.sm3 : digests.sha256) = digest;
        auto check =
            checkTokenFile(tsaFile(name + ".tsr"), digests, TrustStore{tsaFile("root.pem")});
        ASSERT_TRUE(check);
        EXPECT_EQ(check->imprint, ImprintVerdict::matches);
        EXPECT_EQ(check->signature, SignatureVerdict::valid);
        EXPECT_EQ(check->trust, TrustVerdict::trusted);
    }
}

TEST(TimeStampRequest, EachRequestHasItsOwnNonce) {
    const std::array<std::uint8_t, 32> digest{};
    auto first = makeRequest(ImprintAlgorithm::sha256, digest);
    auto second = makeRequest(ImprintAlgorithm::sha256, digest);
    ASSERT_TRUE(first && second);
    // The digest is the same, so only the nonce can make the two requests differ.
    EXPECT_NE(*first, *second);
}

TEST(TimeStampRequest, RefusesDigestsItCannotName) {
    const std::array<std::uint8_t, 32> digest{};
    const std::array<std::uint8_t, 20> shortDigest{};
    EXPECT_FALSE(makeRequest(ImprintAlgorithm::sha384, digest));
    EXPECT_FALSE(makeRequest(ImprintAlgorithm::other, digest));
    EXPECT_FALSE(makeRequest(ImprintAlgorithm::sha256, shortDigest));
}

}  // namespace
}  // namespace parvola::timestamp
