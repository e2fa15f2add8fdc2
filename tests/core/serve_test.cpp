/*
 * Tests serveAppRequest, which turns an app URL into a response from the asset table. The text
 * after the base URL is percent-decoded, cut at any query or fragment, normalised and looked up. A
 * miss writes one diagnostic line and tries the path with .html, then an index.html inside it,
 * then the start document. When the start document fails as well, the result is a ServeFailure
 * that carries the requested path. The content type follows the body sent and the requested path,
 * and bodies under .html keys are repaired to valid UTF-8.
 */
#include "core/serve.hpp"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "asset_fixture.hpp"
#include "core/app_settings.hpp"

namespace parvola {
namespace {

using testing::brotliCompress;
using testing::bytesOf;
using testing::FixtureTable;

// Base and origin are equal here; the origin test below passes a different one, which shows they
// are separate inputs.
constexpr std::string_view kBase = "app://localhost";
constexpr std::string_view kOrigin = "app://localhost";
const std::string kStart = "<!doctype html>\n<html lang=\"en\"><body><div id=\"app\"></div></html>";
const std::string kModule = "export const answer = 42;\n";
const std::string kFavicon = "<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>";

// Builds the single diagnostic line a miss writes, naming the decoded path as requested.
std::string line(std::string_view requested) {
    return "Asset `" + std::string(requested) + "` not found; fallback to " +
           std::string(requested) + ".html\n";
}

struct Served {
    std::expected<AssetResponse, ServeFailure> result;
    std::string diagnostics;
};

// Captures diagnostics in a string stream instead of standard error, so each case can compare
// exactly what it wrote.
Served serve(const AssetTable& table, std::string_view url) {
    std::ostringstream diagnostics;
    auto result = serveAppRequest(table, SecuritySettings{}, url, kBase, kOrigin, diagnostics);
    return {std::move(result), diagnostics.str()};
}

void expectResponse(const Served& served, const std::string& body, const std::string& type) {
    ASSERT_TRUE(served.result.has_value());
    const AssetResponse& response = *served.result;
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(std::string(response.body.begin(), response.body.end()), body);
    const std::vector<std::pair<std::string, std::string>> headers{
        {"content-type", type}, {"Access-Control-Allow-Origin", std::string(kOrigin)}};
    // Header order is checked too: content-type first, then Access-Control-Allow-Origin.
    EXPECT_EQ(response.headers, headers);
}

class ServeAppRequest : public ::testing::Test {
protected:
    FixtureTable m_fixture{{{"/index.html", bytesOf(kStart)},
                            {"/assets/index-DBgp7m3H.js", bytesOf(kModule)},
                            {"/favicon.svg", bytesOf(kFavicon)}}};
};

TEST_F(ServeAppRequest, MapsUrlsOntoTheTableWithTheFallbackChain) {
    // The UTF-8 form of U+FFFD, which stands in the logged path for a decoded byte that is not
    // valid UTF-8.
    const std::string replacement = "\xEF\xBF\xBD";
    // %2F and backslash act as slashes, doubled slashes and a literal './' collapse, and a
    // trailing slash is dropped. Query and fragment are cut at whichever comes first. Decoded '..'
    // segments, NUL bytes, '+', '/' from '%2F' and malformed escapes such as '%zz' stay in the
    // path, miss, and fall back.
    const struct {
        std::string url;
        const std::string& body;
        const char* type;
        std::string diagnostics;
    } cases[] = {
        {"app://localhost", kStart, "text/html", ""},
        {"app://localhost/", kStart, "text/html", ""},
        {"app://localhost/?a=1", kStart, "text/html", ""},
        {"app://localhost?x=/missing.js#y", kStart, "text/html", ""},
        {"app://localhost/index.html", kStart, "text/html", ""},
        {"app://localhost/index", kStart, "text/html", line("index")},
        {"app://localhost/missing.js", kStart, "text/html", line("missing.js")},
        {"app://localhost/assets/index-DBgp7m3H.js", kModule, "text/javascript", ""},
        {"app://localhost/assets/index-DBgp7m3H.js?v=1", kModule, "text/javascript", ""},
        {"app://localhost/assets/index-DBgp7m3H.js?v=1#top", kModule, "text/javascript", ""},
        {"app://localhost/assets/index-DBgp7m3H.js#top?v=1", kModule, "text/javascript", ""},
        {"app://localhost/assets%2Findex-DBgp7m3H.js", kModule, "text/javascript", ""},
        {"app://localhost/assets%2findex-DBgp7m3H.js", kModule, "text/javascript", ""},
        {"app://localhost/assets\\index-DBgp7m3H.js", kModule, "text/javascript", ""},
        {"app://localhost//assets/./index-DBgp7m3H.js", kModule, "text/javascript", ""},
        {"app://localhost/favicon.svg", kFavicon, "image/svg+xml", ""},
        {"app://localhost/favicon.svg/", kFavicon, "image/svg+xml", ""},
        {"app://localhost/%2e%2e/index.html", kStart, "text/html", line("../index.html")},
        {"app://localhost/..%2F..%2Fetc%2Fpasswd", kStart, "text/html", line("../../etc/passwd")},
        {"app://localhost/index.html%00", kStart, "text/html",
         line(std::string("index.html\0", 11))},
        {"app://localhost/%", kStart, "text/html", line("%")},
        {"app://localhost/%zz", kStart, "text/html", line("%zz")},
        {"app://localhost/%4", kStart, "text/html", line("%4")},
        {"app://localhost/%ff", kStart, "text/html", line(replacement)},
        {"app://localhost/a+b%20c", kStart, "text/html", line("a+b c")},
        {"app://localhost/%2F", kStart, "text/html", line("/")},
        {"app://localhost/C:/Windows/win.ini", kStart, "text/html", line("C:/Windows/win.ini")},
        // The base URL is a plain byte prefix: the path starts right after "localhost".
        {"app://localhostevil/x", kStart, "text/html", line("vil/x")},
        {"app://localhost%C3%A4index.html", kStart, "text/html", ""},
        {"app://example/assets/index-DBgp7m3H.js", kStart, "text/html", ""},
        {"https://app.localhost/assets/index-DBgp7m3H.js", kStart, "text/html", ""},
        {"APP://LOCALHOST/assets/index-DBgp7m3H.js", kStart, "text/html", ""},
        {"", kStart, "text/html", ""},
    };
    // URLs that do not begin with the exact base bytes get the start document with no diagnostic
    // line. These include other hosts, other schemes, upper-case spellings and the empty string.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const Served served = serve(m_fixture.table(), c.url);
        expectResponse(served, c.body, c.type);
        EXPECT_EQ(served.diagnostics, c.diagnostics);
    }
}

// Without a stream argument the fallback line goes to standard error.
TEST_F(ServeAppRequest, WritesTheFallbackLineToStandardErrorByDefault) {
    ::testing::internal::CaptureStderr();
    const auto result = serveAppRequest(m_fixture.table(), SecuritySettings{},
                                        "app://localhost/missing.js", kBase, kOrigin);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Asset `missing.js` not found; fallback to missing.js.html\n");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->headers.front().second, "text/html");
}

// The Access-Control-Allow-Origin value is the origin argument, not something derived from the
// base URL.
TEST_F(ServeAppRequest, UsesThePageOriginItIsGiven) {
    std::ostringstream diagnostics;
    const auto result =
        serveAppRequest(m_fixture.table(), SecuritySettings{}, "app://localhost/favicon.svg", kBase,
                        "https://app.localhost", diagnostics);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->headers.back(), (std::pair<std::string, std::string>{
                                          "Access-Control-Allow-Origin", "https://app.localhost"}));
}

// For a missing path P the order is P.html, then P/index.html, then /index.html. The trailing
// slash is dropped first, so 'docs/' logs the same line as 'docs'.
TEST(ServeAppRequestChain, TriesHtmlThenIndexInsideThenTheStartDocument) {
    // Dropping the last byte of a valid stream leaves /assets/broken.js in the table but
    // undecodable, so it enters the chain like a miss.
    std::vector<std::uint8_t> truncated = brotliCompress(bytesOf(kModule));
    truncated.pop_back();
    const FixtureTable fixture({{"/index.html", bytesOf(kStart)},
                                {"/about.html", bytesOf("<p>about")},
                                {"/docs/index.html", bytesOf("<div>docs")},
                                {"/assets/broken.js", {}, truncated, true}});
    const struct {
        const char* url;
        std::string body;
        std::string diagnostics;
    } cases[] = {
        {"app://localhost/about", "<p>about", line("about")},
        {"app://localhost/docs", "<div>docs", line("docs")},
        {"app://localhost/docs/", "<div>docs", line("docs")},
        {"app://localhost/assets/broken.js", kStart, line("assets/broken.js")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const Served served = serve(fixture.table(), c.url);
        expectResponse(served, c.body, "text/html");
        EXPECT_EQ(served.diagnostics, c.diagnostics);
    }
}

// The served key's extension never decides the type: a body that sniffs as HTML is text/html under
// a .js path, and PNG bytes under .bin are image/png.
TEST(ServeAppRequestTypes, FollowTheBodyAndTheRequestedPathNotTheServedKey) {
    const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    const FixtureTable fixture({{"/index.html", bytesOf(kStart)},
                                {"/assets/page.js", bytesOf("<html><p>not a script")},
                                {"/image.bin", bytesOf(png)},
                                {"/picture.html", bytesOf(png)}});
    expectResponse(serve(fixture.table(), "app://localhost/assets/page.js"),
                   "<html><p>not a script", "text/html");
    expectResponse(serve(fixture.table(), "app://localhost/image.bin"), png, "image/png");
    // A body under an ".html" key is text by definition: it is sent UTF-8-repaired, and the
    // type is chosen from the bytes actually sent.
    const std::string repaired = "\xEF\xBF\xBDPNG\r\n\x1a\n" + std::string("\0\0\0\rIHDR", 8);
    expectResponse(serve(fixture.table(), "app://localhost/picture.html"), repaired, "text/html");
}

// Only a body under an .html key is repaired: the lone 0xE9 becomes U+FFFD while the valid
// three-byte sequence after it stays. The same byte in a .txt body is sent untouched.
TEST(ServeAppRequestBodies, RepairsInvalidUtf8InHtmlOnly) {
    const std::string badHtml = "<!doctype html><p>caf\xE9 \xE6\x96\x87</p>";
    const std::string badText = "caf\xE9";
    const FixtureTable fixture(
        {{"/index.html", bytesOf(badHtml)}, {"/notes.txt", bytesOf(badText)}});
    expectResponse(serve(fixture.table(), "app://localhost/"),
                   "<!doctype html><p>caf\xEF\xBF\xBD \xE6\x96\x87</p>", "text/html");
    expectResponse(serve(fixture.table(), "app://localhost/notes.txt"), badText, "text/plain");
}

// When the start document cannot be decoded, the failure names the path the URL asked for, and a
// root request is reported as index.html. An empty table fails the same way, while assets that do
// decode are still served.
TEST(ServeAppRequestFailure, CarriesTheRequestedPathWhenTheStartDocumentIsUnusable) {
    std::vector<std::uint8_t> truncated = brotliCompress(bytesOf(kStart));
    truncated.resize(truncated.size() / 2);
    const FixtureTable broken({{"/index.html", {}, truncated, true}, {"/a.js", bytesOf("1")}});

    const Served missing = serve(broken.table(), "app://localhost/missing.js");
    ASSERT_FALSE(missing.result);
    EXPECT_EQ(missing.result.error().requestedPath, "missing.js");
    // The miss still writes its diagnostic line before the chain runs out.
    EXPECT_EQ(missing.diagnostics, line("missing.js"));

    const Served root = serve(broken.table(), "app://localhost/");
    ASSERT_FALSE(root.result);
    EXPECT_EQ(root.result.error().requestedPath, "index.html");

    const Served empty = serve(AssetTable{}, "app://localhost/a.js");
    ASSERT_FALSE(empty.result);
    EXPECT_EQ(empty.result.error().requestedPath, "a.js");

    expectResponse(serve(broken.table(), "app://localhost/a.js"), "1", "text/javascript");
}

}  // namespace
}  // namespace parvola
