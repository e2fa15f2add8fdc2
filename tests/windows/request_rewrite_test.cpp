/*
 * Tests the Windows shell's pure request helpers: page origin and prefix, rewriting page URIs onto
 * the application's base URL, reason phrases, response header text, browser arguments, profile
 * folder joining, the runtime version gate for page drops, and serving page requests from an
 * in-memory table. Each test builds its inputs directly, calls one helper and compares exact text
 * or values. Only the ServePageRequest tests share state, a fixture table of two files.
 */
#include "shell/win/request_rewrite.hpp"

#include <utility>

#include <gtest/gtest.h>

#include "asset_fixture.hpp"
#include "shell/win/webview2/webview_environment.hpp"

namespace parvola::win {
namespace {

// A default SecuritySettings gives https; useHttpScheme switches the scheme. The prefix stops at
// the dot after the scheme name, without the host.
TEST(PageOrigin, IsHttpsSchemeDotLocalHostUnlessHttpIsAsked) {
    SecuritySettings security;
    EXPECT_EQ(pageOrigin("app", "localhost", security), "https://app.localhost");
    EXPECT_EQ(pageUriPrefix("app", security), "https://app.");
    security.useHttpScheme = true;
    EXPECT_EQ(pageOrigin("app", "localhost", security), "http://app.localhost");
}

TEST(RewritePageUri, MapsThePageOriginOntoTheApplicationBaseUrl) {
    const SecuritySettings https;
    SecuritySettings http;
    http.useHttpScheme = true;
    struct Case {
        const char* uri;
        // Bound by reference to the locals above, which outlive the case array.
        const SecuritySettings& security;
        const char* expected;
    };
    const Case cases[] = {
        {"https://app.localhost/", https, "app://localhost/"},
        {"https://app.localhost", https, "app://localhost"},
        {"https://app.localhost/assets/index-DBgp7m3H.js?v=1#top", https,
         "app://localhost/assets/index-DBgp7m3H.js?v=1#top"},
        // Every occurrence is replaced, also one inside the query.
        {"https://app.localhost/?next=https://app.localhost/x", https,
         "app://localhost/?next=app://localhost/x"},
        // Other origins, and the http form while https is in force, pass unchanged.
        {"https://example.com/app.localhost", https, "https://example.com/app.localhost"},
        {"http://app.localhost/", https, "http://app.localhost/"},
        {"http://app.localhost/a", http, "app://localhost/a"},
        {"https://apps.localhost/", https, "https://apps.localhost/"},
        {"", https, ""},
    };
    for (const Case& c : cases) {
        // Names the failing input, since one loop covers every case.
        SCOPED_TRACE(c.uri);
        EXPECT_EQ(rewritePageUri(c.uri, "app", c.security), c.expected);
    }
}

TEST(ReasonPhrase, StandardPhraseOrOkForUnknownCodes) {
    EXPECT_EQ(reasonPhrase(200), "OK");
    EXPECT_EQ(reasonPhrase(404), "Not Found");
    EXPECT_EQ(reasonPhrase(500), "Internal Server Error");
    // Unknown codes fall back to "OK" whatever their class, so both 299 and 0 give it.
    EXPECT_EQ(reasonPhrase(299), "OK");
    EXPECT_EQ(reasonPhrase(0), "OK");
}

TEST(ResponseHeaderText, LowerCasesNamesKeepsOrderAndDropsUnsafeHeaders) {
    const std::vector<std::pair<std::string, std::string>> headers{
        {"Content-Type", "text/html"},
        {"Access-Control-Allow-Origin", "https://app.localhost"},
        {"X-Tabbed", "a\tb"},
        {"X-Empty", ""},
        {"X-Newline", "a\r\nInjected: yes"},
        {"X-Latin", "caf\xc3\xa9"},
        {"X-Del", "a\x7f"},
        {"Bad Name", "v"},
        {"Bad:Name", "v"},
        {"", "v"},
        {"Cache-Control", "no-cache"},
    };
    // Names are lower-cased and kept in order. Tabs and empty values stay. Values with CR, LF, DEL
    // or non-ASCII bytes are dropped, and so are names with a space or colon and empty names.
    // Lines are joined by CRLF with none after the last, and an empty list gives "".
    EXPECT_EQ(responseHeaderText(headers),
              "content-type: text/html\r\n"
              "access-control-allow-origin: https://app.localhost\r\n"
              "x-tabbed: a\tb\r\n"
              "x-empty: \r\n"
              "cache-control: no-cache");
    EXPECT_EQ(responseHeaderText({}), "");
}

TEST(BrowserArguments, DefaultUnlessTheWindowSetsItsOwn) {
    WindowSettings window;
    EXPECT_EQ(browserArguments(window),
              "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection");
    window.additionalBrowserArgs = "--lang=de";
    EXPECT_EQ(browserArguments(window), "--lang=de");
    // An explicitly empty value also replaces the default flags.
    window.additionalBrowserArgs = "";
    EXPECT_EQ(browserArguments(window), "");
}

TEST(ProfileFolderPath, JoinsIdentifierWithOneSeparator) {
    EXPECT_EQ(profileFolderPath(L"C:\\Users\\a\\AppData\\Local", L"com.orvelin.prod"),
              L"C:\\Users\\a\\AppData\\Local\\com.orvelin.prod");
    // Trailing separators on the base collapse, so "C:\Local\\" plus the identifier yields a
    // single backslash.
    EXPECT_EQ(profileFolderPath(L"C:\\Local\\\\", L"com.orvelin.prod"),
              L"C:\\Local\\com.orvelin.prod");
}

// Runtime 113 is the first whose page can send a dropped file's path; anything that does not read
// as a version keeps the older route.
TEST(PageTakesDrops, FromRuntime113On) {
    const std::pair<const wchar_t*, bool> cases[] = {
        {L"113.0.1774.30", true},       {L"120.0.2210.91", true},  {L"1000.0.1.2", true},
        {L"121.0.2277.4 canary", true}, {L"112.0.1722.64", false}, {L"99.0.1150.38", false},
        {L"11.3.0.0", false},           {L"113", false},           {L"", false},
        {L"beta 113.0.1.1", false},     {L"-113.0.1.1", false},
    };
    for (const auto& [version, takes] : cases) {
        EXPECT_EQ(pageTakesDrops(version), takes) << version;
    }
}

}  // namespace
}  // namespace parvola::win

namespace parvola::win {
namespace {

// Each test gets a fresh table; table() is what servePageRequest looks paths up in.
class ServePageRequest : public ::testing::Test {
protected:
    testing::FixtureTable m_fixture{{
        {"/index.html", testing::bytesOf("<!doctype html><title>t</title>")},
        {"/assets/app.js", testing::bytesOf("export const x = 1;\n")},
    }};
};

// The root path "/" is answered with the "/index.html" entry's bytes.
TEST_F(ServePageRequest, AnswersThePageOriginFromTheTable) {
    const auto response =
        servePageRequest(m_fixture.table(), SecuritySettings{}, "https://app.localhost/");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->reasonPhrase, "OK");
    EXPECT_EQ(response->body, testing::bytesOf("<!doctype html><title>t</title>"));
    EXPECT_NE(response->headerText.find("content-type: text/html"), std::string::npos)
        << response->headerText;
    EXPECT_NE(response->headerText.find("access-control-allow-origin: https://app.localhost"),
              std::string::npos)
        << response->headerText;
    // The header text carries no CRLF after its last header.
    EXPECT_FALSE(response->headerText.ends_with("\r\n")) << response->headerText;
}

// The query and fragment are stripped, so the lookup key is "/assets/app.js".
TEST_F(ServePageRequest, KeepsPathAndIgnoresQueryAndFragment) {
    const auto response = servePageRequest(m_fixture.table(), SecuritySettings{},
                                           "https://app.localhost/assets/app.js?v=2#x");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body, testing::bytesOf("export const x = 1;\n"));
}

TEST_F(ServePageRequest, RefusesUrisOutsideThePageOrigin) {
    for (const char* uri : {"https://example.com/", "app://localhost/", "http://app.localhost/"}) {
        SCOPED_TRACE(uri);
        EXPECT_FALSE(servePageRequest(m_fixture.table(), SecuritySettings{}, uri));
    }
}

}  // namespace
}  // namespace parvola::win
