/*
 * Checks parseSemVer against full-string semantic version syntax. A version is three dot-separated
 * numbers without leading zeros, with an optional prerelease after '-' and optional build metadata
 * after '+'. Accepted text must split into exactly the expected fields. Rejected text must fail
 * with an error that names an invalid semantic version, and numbers beyond 64 bits are rejected
 * too.
 */
#include "core/semver.hpp"

#include <string_view>

#include <gtest/gtest.h>

namespace parvola {
namespace {

// expected is written as {major, minor, patch, prerelease, build}, with empty strings for absent
// parts.
struct ValidCase {
    std::string_view text;
    SemVer expected;
};

// Hyphens are ordinary identifier characters, so in '1.2.3----RC…' the first hyphen opens the
// prerelease and the other three belong to it. 18446744073709551615 is the largest 64-bit unsigned
// value and must still parse.
TEST(ParseSemVer, AcceptsWellFormedVersions) {
    // Most of these are the valid examples published with SemVer 2.0's reference expression.
    const ValidCase cases[] = {
        {"1.2.0", {1, 2, 0, "", ""}},
        {"0.0.4", {0, 0, 4, "", ""}},
        {"10.20.30", {10, 20, 30, "", ""}},
        {"1.1.2-prerelease+meta", {1, 1, 2, "prerelease", "meta"}},
        {"1.1.2+meta", {1, 1, 2, "", "meta"}},
        {"1.1.2+meta-valid", {1, 1, 2, "", "meta-valid"}},
        {"1.0.0-alpha", {1, 0, 0, "alpha", ""}},
        {"1.0.0-alpha.beta.1", {1, 0, 0, "alpha.beta.1", ""}},
        {"1.0.0-alpha0.valid", {1, 0, 0, "alpha0.valid", ""}},
        {"1.0.0-alpha.0valid", {1, 0, 0, "alpha.0valid", ""}},
        {"1.0.0-alpha-a.b-c-somethinglong+build.1-aef.1-its-okay",
         {1, 0, 0, "alpha-a.b-c-somethinglong", "build.1-aef.1-its-okay"}},
        {"2.0.0-rc.1+build.123", {2, 0, 0, "rc.1", "build.123"}},
        {"10.2.3-DEV-SNAPSHOT", {10, 2, 3, "DEV-SNAPSHOT", ""}},
        {"1.2.3-SNAPSHOT-123", {1, 2, 3, "SNAPSHOT-123", ""}},
        {"2.0.0+build.1848", {2, 0, 0, "", "build.1848"}},
        {"2.0.1-alpha.1227", {2, 0, 1, "alpha.1227", ""}},
        {"1.0.0-alpha+beta", {1, 0, 0, "alpha", "beta"}},
        {"1.2.3----RC-SNAPSHOT.12.9.1--.12+788", {1, 2, 3, "---RC-SNAPSHOT.12.9.1--.12", "788"}},
        {"1.2.3----R-S.12.9.1--.12+meta", {1, 2, 3, "---R-S.12.9.1--.12", "meta"}},
        {"1.0.0+0.build.1-rc.10000aaa-kk-0.1", {1, 0, 0, "", "0.build.1-rc.10000aaa-kk-0.1"}},
        {"1.0.0-0A.is.legal", {1, 0, 0, "0A.is.legal", ""}},
        {"1.0.0-0.0", {1, 0, 0, "0.0", ""}},
        {"1.0.0+001.0", {1, 0, 0, "", "001.0"}},  // leading zeros are fine in build metadata
        {"18446744073709551615.0.0", {18446744073709551615u, 0, 0, "", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = parseSemVer(c.text);
        ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
        EXPECT_EQ(*parsed, c.expected);
    }
}

// Leading zeros are refused in version numbers and numeric prerelease identifiers, so '1.2.3-0123'
// fails while '0A.is.legal' passed. Empty identifiers, a second '+', surrounding spaces, a 'v'
// prefix and non-ASCII characters also fail.
TEST(ParseSemVer, RejectsMalformedText) {
    // The invalid examples published with SemVer 2.0's reference expression, plus overflow.
    const std::string_view cases[] = {
        "",
        "1",
        "1.2",
        "1.2.3.4",
        "1.2.3-0123",
        "1.2.3-0123.0123",
        "1.1.2+.123",
        "+invalid",
        "-invalid",
        "-invalid+invalid",
        "-invalid.01",
        "alpha",
        "alpha.beta.1",
        "alpha+beta",
        "alpha_beta",
        "1.0.0-alpha_beta",
        "-alpha.",
        "1.0.0-alpha..",
        "1.0.0-alpha..1",
        "1.0.0-alpha...1",
        "1.0.0-",
        "1.0.0+",
        "1.0.0-alpha.",
        "01.1.1",
        "1.01.1",
        "1.1.01",
        "1.2.3.DEV",
        "1.2-SNAPSHOT",
        "1.2.31.2.3----RC-SNAPSHOT.12.09.1--..12+788",
        "1.2-RC-SNAPSHOT",
        "-1.0.3-gamma+b7718",
        "+justmeta",
        "9.8.7+meta+meta",
        "9.8.7-whatever+meta+meta",
        "1..0",
        ".1.0",
        "1.0.",
        " 1.0.0",
        "1.0.0 ",
        "v1.0.0",
        "1.0.0-ü",
        "18446744073709551616.0.0",
        "1.99999999999999999999.0",
        "99999999999999999999999.999999999999999999.99999999999999999",
    };
    for (std::string_view text : cases) {
        SCOPED_TRACE(text);
        auto parsed = parseSemVer(text);
        // An overflowing component such as 18446744073709551616, one past the 64-bit limit, fails
        // the whole parse instead of wrapping.
        ASSERT_FALSE(parsed.has_value());
        EXPECT_NE(parsed.error().message.find("invalid semantic version"), std::string::npos);
    }
}

}  // namespace
}  // namespace parvola
