// The time-stamp check and request as the Windows build makes them (the program's own
// cross-built libcrypto, the Windows file reads and the system's ROOT store through crypt32),
// run under wine over the tokens of the tests' own TSA: good tokens of every kind, another file's,
// changed signature bytes, a signer without the time-stamping usage or not bound, trust by the
// test's CA file and by the ROOT store of wine's throwaway prefix, truncated, not DER, junk over
// the size bound, a token and CA file beyond MAX_PATH, and requests for the host's openssl to
// read back. Prints one line per case and exits 1 if any failed.
// Usage: time_stamp_test.exe <fixture folder> <work folder> <good.tsr's time, ISO 8601 UTC>
// clang-format off
#include <windows.h>
#include <wincrypt.h>
// clang-format on

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include "digest/long_path.hpp"
#include "long_path_check.hpp"
#include "timestamp/time_stamp_request.hpp"
#include "timestamp/time_stamp_token.hpp"

namespace {

namespace fs = std::filesystem;
using namespace parvola::timestamp;

// Count of failed checks across every case group; wmain turns a nonzero count into exit code 1.
int failures = 0;

// Prints one line per check and never stops the run, so a later group still runs after an earlier
// failure.
void check(bool ok, const std::string& what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAIL", what.c_str());
    if (!ok) ++failures;
}

// Set once by wmain before any group runs; every helper below builds its fixture paths from it.
fs::path fixtures;

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty vector instead
// of an error.
std::vector<std::byte> readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Copied through char first because istreambuf_iterator yields chars, which std::byte cannot
    // be built from directly.
    std::vector<char> chars{std::istreambuf_iterator<char>(in), {}};
    std::vector<std::byte> bytes(chars.size());
    for (std::size_t i = 0; i < chars.size(); ++i) bytes[i] = static_cast<std::byte>(chars[i]);
    return bytes;
}

void writeBytes(const fs::path& path, const void* data, std::size_t size) {
    // Truncates so a rerun in the same work folder never leaves bytes from an earlier, longer
    // file.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// SHA-256 and SM3 both give 32 bytes, so one fixed array fits either algorithm and the reported
// size is not needed.
std::array<std::uint8_t, 32> digestOf(const fs::path& path, const EVP_MD* md) {
    const auto bytes = readBytes(path);
    std::array<std::uint8_t, 32> digest{};
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, md, nullptr);
    return digest;
}

// Every token case is checked against these two digests of fixture.bin, so they must match the
// file the test TSA stamped.
FileDigests fixtureDigests() {
    return {digestOf(fixtures / "fixture.bin", EVP_sha256()),
            digestOf(fixtures / "fixture.bin", EVP_sm3())};
}

// Wraps a fixture file as the trust anchors; the trust cases also pass files that are missing or
// hold no certificate.
TrustStore caFile(const char* name) { return TrustStore{fixtures / name}; }

// Turns a result into readable text for the check line, showing the refusal detail or each
// verdict, with the trust detail only when trust fails.
std::string describe(const std::expected<TokenCheck, TokenRefusal>& result) {
    if (!result) return "refused: " + result.error().detail;
    return "imprint " + std::to_string(static_cast<int>(result->imprint)) + ", signature " +
           std::to_string(static_cast<int>(result->signature)) + " (" + result->signatureDetail +
           "), usage " + (result->timeStampingUsage ? "yes" : "no") + ", trust " +
           (result->trust == TrustVerdict::trusted ? "yes" : "no (" + result->trustDetail + ")");
}

// "2026-12-18T07:42:57+08:00" less its offset is the UTC text's moment.
bool localAgreesWithUtc(const TokenFacts& facts) {
    // Reads only the first 19 characters, so a trailing zone or Z is ignored; _mkgmtime treats the
    // fields as UTC, and the offset then moves local text back to UTC.
    const auto seconds = [](const std::string& text, long offset) -> long long {
        struct tm t {};
        // Gives -1 when the text does not start with all six date and time fields.
        if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &t.tm_year, &t.tm_mon, &t.tm_mday,
                        &t.tm_hour, &t.tm_min, &t.tm_sec) != 6)
            return -1;
        // struct tm counts years from 1900 and months from zero, so 2026-12 is stored as year 126,
        // month 11.
        t.tm_year -= 1900;
        t.tm_mon -= 1;
        return static_cast<long long>(_mkgmtime(&t)) - offset;
    };
    const std::string& local = facts.timeLocal;
    // Anything shorter than six characters cannot end in a +HH:MM zone.
    if (local.size() < 6) return false;
    const std::string zone = local.substr(local.size() - 6);
    int hours = 0, minutes = 0;
    if ((zone[0] != '+' && zone[0] != '-') ||
        std::sscanf(zone.c_str() + 1, "%2d:%2d", &hours, &minutes) != 2)
        return false;
    // For +08:00 this is 28800, so 07:42:57 local minus 28800 seconds is 23:42:57 UTC on the day
    // before; a minus sign makes the offset negative and adds the time back.
    const long offset = (zone[0] == '-' ? -1 : 1) * (hours * 3600L + minutes * 60L);
    // Both equalities must hold: local minus offset equals the UTC text, and the UTC text equals
    // the token's own count of Unix seconds.
    return seconds(local, offset) == seconds(facts.timeUtc, 0) &&
           seconds(facts.timeUtc, 0) == facts.unixSeconds;
}

// goodTime is the time the host's openssl read from good.tsr, passed on the command line.
void goodTokens(const std::string& goodTime) {
    const struct {
        const char* file;
        const char* algorithm;
        const char* serial;
        const char* policy;
        // Only the version-1 token is expected to take its TSA name from the signer certificate
        // rather than from the token itself.
        bool nameFromCertificate;
    } tokens[] = {
        {"good.tsr", "SHA-256", "0x2A", "1.2.3.4.1", false},
        {"good.tst", "SHA-256", "0x2A", "1.2.3.4.1", false},
        {"good_v1.tsr", "SHA-256", "0x2B", "1.2.3.4.2", true},
        {"sm3.tsr", "SM3", "0x2C", "1.2.3.4.1", false},
        {"by_hand.tst", "SHA-256", "0x2A", "1.2.3.4.1", false},
    };
    // Each token must pass all four verdicts before its facts are compared against the table row.
    for (const auto& t : tokens) {
        const std::string name = t.file;
        const auto result =
            checkToken(readBytes(fixtures / t.file), fixtureDigests(), caFile("root.pem"));
        check(result && result->imprint == ImprintVerdict::matches &&
                  result->signature == SignatureVerdict::valid && result->timeStampingUsage &&
                  result->trust == TrustVerdict::trusted,
              name +
                  " matches, is signed, bound, for time-stamping and trusted: " + describe(result));
        // A refusal carries no facts to check, and its failure is already counted by the check
        // above.
        if (!result) continue;
        const TokenFacts& facts = result->facts;
        check(facts.algorithmName == t.algorithm && facts.serial == t.serial &&
                  facts.policyOid == t.policy,
              name + " reads " + facts.algorithmName + ", serial " + facts.serial + ", policy " +
                  facts.policyOid);
        check(facts.tsaName == "CN=Parvola test TSA,O=Parvola \xe6\xb8\xac\xe8\xa9\xa6" &&
                  facts.tsaNameFromCertificate == t.nameFromCertificate,
              name + " names its TSA in UTF-8");
        check(localAgreesWithUtc(facts),
              name + " has its local time " + facts.timeLocal + " at " + facts.timeUtc);
        // Only good.tsr and good.tst match this prefix; good_v1.tsr and the others are not
        // compared with openssl's reading.
        if (name.starts_with("good."))
            check(facts.timeUtc == goodTime,
                  name + " was made at " + facts.timeUtc + ", as openssl reads it: " + goodTime);
    }
}

void faultyTokens() {
    const FileDigests digests = fixtureDigests();
    // The imprint must differ while the signature still verifies, showing the two verdicts are
    // reached apart.
    const auto other = checkToken(readBytes(fixtures / "other.tsr"), digests, caFile("root.pem"));
    check(other && other->imprint == ImprintVerdict::differs &&
              other->signature == SignatureVerdict::valid,
          "another file's token differs and is still signed: " + describe(other));

    for (const char* file : {"good.tsr", "good.tst"}) {
        auto bytes = readBytes(fixtures / file);
        // Flips the lowest bit of the last byte, which lies in the signature, so the imprint still
        // matches and only the signature verdict changes.
        bytes.back() ^= std::byte{0x01};
        const auto changed = checkToken(bytes, digests, caFile("root.pem"));
        check(changed && changed->imprint == ImprintVerdict::matches &&
                  changed->signature == SignatureVerdict::invalid &&
                  !changed->signatureDetail.empty(),
              std::string(file) +
                  " with its signature's last byte changed is invalid: " + describe(changed));
    }

    const auto noUsage =
        checkToken(readBytes(fixtures / "no_usage.tst"), digests, caFile("root.pem"));
    // A missing time-stamping usage is reported as a flag while the signature stays valid and the
    // signer stays trusted.
    check(noUsage && noUsage->signature == SignatureVerdict::valid && !noUsage->timeStampingUsage &&
              noUsage->trust == TrustVerdict::trusted,
          "a signer without the time-stamping usage is told apart: " + describe(noUsage));
    const auto unbound =
        checkToken(readBytes(fixtures / "unbound.tst"), digests, caFile("root.pem"));
    // Here the certificate exists but no signing-certificate attribute names it.
    check(unbound && unbound->signature == SignatureVerdict::certificateNotBound,
          "a signer no signing-certificate attribute names is not bound: " + describe(unbound));
    const auto noCert =
        checkToken(readBytes(fixtures / "no_cert.tsr"), digests, caFile("root.pem"));
    // A reply with no certificates cannot reach the binding or trust checks at all.
    check(noCert && noCert->signature == SignatureVerdict::noSignerCertificate,
          "a reply without certificates has no signer: " + describe(noCert));

    // The malformed cases are built from good.tsr so that only the cut or the text, not the
    // content, makes them unparseable.
    const auto good = readBytes(fixtures / "good.tsr");
    const std::string text = "-----BEGIN PKCS7-----\nnot DER at all\n";
    const struct {
        const char* name;
        std::vector<std::byte> bytes;
        TokenRefusalKind kind;
    } refused[] = {
        {"a truncated reply",
         {good.begin(), good.begin() + good.size() / 2},
         TokenRefusalKind::notTimeStamp},
        {"a reply one byte short", {good.begin(), good.end() - 1}, TokenRefusalKind::notTimeStamp},
        {"text that is not DER",
         {reinterpret_cast<const std::byte*>(text.data()),
          reinterpret_cast<const std::byte*>(text.data()) + text.size()},
         TokenRefusalKind::notTimeStamp},
        {"a rejected reply", readBytes(fixtures / "rejected.tsr"), TokenRefusalKind::rejected},
    };
    // Each refusal must have the expected kind and a non-empty detail for the user.
    for (const auto& c : refused) {
        const auto result = checkToken(c.bytes, digests, caFile("root.pem"));
        check(!result && result.error().kind == c.kind && !result.error().detail.empty(),
              std::string(c.name) + " is refused: " + describe(result));
    }
}

// The ROOT store of wine's throwaway prefix, which only this test uses: the test's root is not
// there until the test adds it.
HCERTSTORE systemRoots() { return CertOpenSystemStoreW(0, L"ROOT"); }

// All five stores check the same good token, so the trust verdict is the only thing that varies.
void trust() {
    const auto good = readBytes(fixtures / "good.tsr");
    const FileDigests digests = fixtureDigests();
    // An untrusted verdict must come with a detail and a trusted one without, which the check
    // tests through trustDetail.empty().
    const struct {
        const char* name;
        TrustStore store;
        TrustVerdict trust;
    } stores[] = {
        {"the test's CA file", caFile("root.pem"), TrustVerdict::trusted},
        {"a CA file of another root", caFile("other_root.pem"), TrustVerdict::untrusted},
        {"a CA file that is missing", caFile("missing.pem"), TrustVerdict::untrusted},
        {"a CA file that holds no certificate", caFile("fixture.bin"), TrustVerdict::untrusted},
        {"the system's roots, without the test's", TrustStore{}, TrustVerdict::untrusted},
    };
    // An empty TrustStore means the system's ROOT store, which at this point does not hold the
    // test's root.
    for (const auto& s : stores) {
        const auto result = checkToken(good, digests, s.store);
        check(result && result->signature == SignatureVerdict::valid && result->trust == s.trust &&
                  result->trustDetail.empty() == (s.trust == TrustVerdict::trusted),
              std::string("trust under ") + s.name + ": " + describe(result));
    }

    // The root put in the system's store is one the check then trusts. The prefix is thrown
    // away after the run, so the root stays there.
    const auto pem = readBytes(fixtures / "root.pem");
    // Reads the PEM root and re-encodes it as DER, the form CertAddEncodedCertificateToStore
    // takes.
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509* root = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    unsigned char* der = nullptr;
    // When the PEM does not parse, size stays 0, so put below is false and nothing is added.
    const int size = root ? i2d_X509(root, &der) : 0;
    X509_free(root);
    // The store is closed before the check, as wine writes a change out only once the store
    // and every context from it are released.
    HCERTSTORE roots = systemRoots();
    // Replace-existing keeps a second add of the same root in one prefix from failing as a
    // duplicate.
    const bool put =
        roots && size > 0 &&
        CertAddEncodedCertificateToStore(roots, X509_ASN_ENCODING, der, static_cast<DWORD>(size),
                                         CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    if (roots) CertCloseStore(roots, 0);
    // der was allocated by i2d_X509, so it is freed with OPENSSL_free and not by crypt32.
    OPENSSL_free(der);
    check(put, "the test's root is put in the prefix's ROOT store");
    // Runs only after CertCloseStore, when the added root has been written out.
    const auto result = checkToken(good, digests, TrustStore{});
    check(result && result->trust == TrustVerdict::trusted,
          "trust under the system's roots, the test's among them: " + describe(result));
}

// Files read by their path: junk over the bound and at it, a file that is not there, and a token
// and CA file in a folder beyond MAX_PATH.
void files(const fs::path& work) {
    // Paths go through checkTokenFile here, so the size bound and file reads are tested rather
    // than parsing alone.
    const FileDigests digests = fixtureDigests();
    const struct {
        const char* name;
        std::size_t size;
        TokenRefusalKind kind;
    } junk[] = {{"junk10m.tsr", std::size_t{10} << 20, TokenRefusalKind::tooLarge},
                {"junk_at_bound.tsr", kMaxTokenBytes, TokenRefusalKind::notTimeStamp}};
    for (const auto& j : junk) {
        std::vector<unsigned char> bytes(j.size);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<unsigned char>(i * 131 % 251);
        writeBytes(work / j.name, bytes.data(), bytes.size());
        // Ten MiB is over the bound and refused before parsing; exactly kMaxTokenBytes is allowed
        // through and only fails as no token, which shows the bound itself is accepted.
        const auto result = checkTokenFile(work / j.name, digests, caFile("root.pem"));
        check(!result && result.error().kind == j.kind,
              std::string(j.name) + " is refused as " +
                  (j.kind == TokenRefusalKind::tooLarge ? "too large" : "no token") + ": " +
                  describe(result));
    }
    const auto missing = checkTokenFile(work / "missing.tsr", digests, caFile("root.pem"));
    check(!missing && missing.error().kind == TokenRefusalKind::unreadable,
          "a token file that is not there is unreadable");

    check(parvola::test::checkLongPaths(), "the file calls are checked for paths beyond MAX_PATH");
    // Starts from a folder with a non-ASCII name so that the wide-character path handling is
    // tested too.
    std::wstring deep = (work / L"\u6642\u9593\u6233").native();
    CreateDirectoryW(parvola::digest::extendedLengthPath(deep).c_str(), nullptr);
    // Five levels of a backslash and 60 letters add 305 characters, taking the path past MAX_PATH
    // whatever the work folder is.
    for (int level = 0; level < 5; ++level) {
        deep += L"\\" + std::wstring(60, static_cast<wchar_t>(L'a' + level));
        CreateDirectoryW((L"\\\\?\\" + deep).c_str(), nullptr);
    }
    for (const wchar_t* name : {L"good.tsr", L"root.pem"})
        CopyFileW(parvola::digest::extendedLengthPath((fixtures / name).native()).c_str(),
                  (L"\\\\?\\" + deep + L"\\" + name).c_str(), FALSE);
    // refusedPaths counts calls that went out with a path too long for its short form; comparing
    // before and after isolates this one check.
    const int refusedBefore = parvola::test::refusedPaths;
    const auto result =
        checkTokenFile(deep + L"\\good.tsr", digests, TrustStore{deep + L"\\root.pem"});
    check(result && result->imprint == ImprintVerdict::matches &&
              result->trust == TrustVerdict::trusted,
          "a token and CA file " + std::to_string(deep.size()) +
              " characters deep are read: " + describe(result));
    check(parvola::test::refusedPaths == refusedBefore,
          "no call went out with the short form of the path");
}

// Requests for the host's openssl to read back; two for one digest differ by their nonces.
void requests(const fs::path& work) {
    const FileDigests digests = fixtureDigests();
    // Two requests for one digest must differ in their bytes, which only the nonce can make
    // happen.
    const auto sha256 = makeRequest(ImprintAlgorithm::sha256, *digests.sha256);
    const auto again = makeRequest(ImprintAlgorithm::sha256, *digests.sha256);
    const auto sm3 = makeRequest(ImprintAlgorithm::sm3, *digests.sm3);
    check(sha256 && again && sm3 && *sha256 != *again,
          "requests are written, each with a nonce of its own");
    // Written for the host's openssl to parse after the run.
    if (sha256) writeBytes(work / "sha256.tsq", sha256->data(), sha256->size());
    if (sm3) writeBytes(work / "sm3.tsq", sm3->data(), sm3->size());
    // sha384 is refused even with a 48-byte digest, and a 31-byte digest is refused for SHA-256.
    check(!makeRequest(ImprintAlgorithm::sha384, std::vector<std::uint8_t>(48)) &&
              !makeRequest(ImprintAlgorithm::sha256, std::vector<std::uint8_t>(31)),
          "no request for another algorithm or a digest of the wrong size");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // A wrong argument count exits with 2, apart from exit 1 for failed checks.
    if (argc != 4) {
        std::fprintf(stderr, "usage: time_stamp_test.exe <fixtures> <work> <good.tsr's time>\n");
        return 2;
    }
    fixtures = argv[1];
    const fs::path work = argv[2];
    // Goes through fs::path to turn the wide argument into a narrow string for comparing with the
    // token's UTC text.
    const std::string goodTime = fs::path(argv[3]).string();
    // The groups run in this order: trust adds the test's root to the system store, so only checks
    // after it see that root there.
    goodTokens(goodTime);
    faultyTokens();
    trust();
    files(work);
    requests(work);
    std::printf("%d failed\n", failures);
    return failures == 0 ? 0 : 1;
}
