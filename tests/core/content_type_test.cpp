/*
 * Tests two layers of content typing. detectContentType sniffs the leading bytes for binary
 * signatures and HTML markup, and returns nothing for text it cannot place. chooseContentType
 * takes that result unless the path ends in .svg. After that it tries a table keyed by the path's
 * extension, and finally falls back to text/html. The cases pin the signatures that are recognised
 * and the near misses that must stay undetected.
 */
#include "core/content_type.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace parvola {
namespace {

// Copies the bytes of a string view, embedded NULs included, because the view keeps its full
// length.
std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// A body with the given start, padded so that length checks of the signatures pass.
std::vector<std::uint8_t> padded(std::string_view start) {
    std::vector<std::uint8_t> body = bytes(start);
    // Zero-fills to 64 bytes, so a check that needs more bytes than the signature itself still
    // sees a long enough body.
    body.resize(64, 0);
    return body;
}

TEST(DetectContentType, RecognisesSignatures) {
    using namespace std::string_view_literals;
    // The sv suffix keeps embedded NUL bytes that a C string would cut off. Literals are split
    // where a \x escape is followed by a letter that is also a hex digit, since the escape would
    // swallow it. RIFF forms are told apart by the tag at offset 8, ftyp files by their brand, and
    // the two EBML files by their document type.
    const struct {
        std::string_view start;
        const char* type;
    } cases[] = {
        {"\x89PNG\r\n\x1a\n"sv, "image/png"},
        {"\xff\xd8\xff\xe0"sv, "image/jpeg"},
        {"GIF89a"sv, "image/gif"},
        {"RIFF\0\0\0\0WEBPVP8 "sv, "image/webp"},
        {"BM\x36\x10\0\0\0\0\0\0"sv, "image/bmp"},
        {"\0\0\1\0\1\0"sv, "image/vnd.microsoft.icon"},
        {"II*\0"sv, "image/tiff"},
        {"\0\0\0\x1c"
         "ftypavif"sv,
         "image/avif"},
        {"\0\0\0\x18"
         "ftypheic"sv,
         "image/heif"},
        {"ID3\x04\0"sv, "audio/mpeg"},
        {"\xff\xfb\x90\x64"sv, "audio/mpeg"},
        {"OggS\0\2"sv, "audio/ogg"},
        {"fLaC\0\0\0\x22"sv, "audio/flac"},
        {"RIFF\0\0\0\0WAVEfmt "sv, "audio/wav"},
        {"\0\0\0\x20"
         "ftypisom"sv,
         "video/mp4"},
        {"\x1a\x45\xdf\xa3\x9f\x42\x86\x81\x01\x42\x82\x84webm"sv, "video/webm"},
        {"\x1a\x45\xdf\xa3\xa3\x42\x86\x81\x01\x42\x82\x88matroska"sv, "video/x-matroska"},
        {"RIFF\0\0\0\0AVI LIST"sv, "video/x-msvideo"},
        {"PK\3\4\x14\0"sv, "application/zip"},
        {"\x1f\x8b\x08"sv, "application/gzip"},
        {"BZh91AY&SY"sv, "application/x-bzip2"},
        {"\xfd"
         "7zXZ\0"sv,
         "application/x-xz"},
        {"\x28\xb5\x2f\xfd"sv, "application/zstd"},
        {"7z\xbc\xaf\x27\x1c"sv, "application/x-7z-compressed"},
        {"Rar!\x1a\x07\x01\0"sv, "application/vnd.rar"},
        {"%PDF-1.7\n"sv, "application/pdf"},
        {"{\\rtf1\\ansi"sv, "application/rtf"},
        {"wOFF\0\1\0\0"sv, "font/woff"},
        {"wOF2\0\1\0\0"sv, "font/woff2"},
        {"\0\1\0\0\0\x0f"sv, "font/ttf"},
        {"OTTO\0\x0b"sv, "font/otf"},
        {"\x7f"
         "ELF\2\1\1"sv,
         "application/x-executable"},
        {"MZ\x90\0"sv, "application/vnd.microsoft.portable-executable"},
        {"\0asm\1\0\0\0"sv, "application/wasm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(detectContentType(padded(c.start)), c.type);
    }
}

// HTML is recognised after leading whitespace or a UTF-8 byte order mark, in any letter case. The
// body must open with a doctype, a comment, or one of these tag names followed by a space, a
// newline or '>'.
TEST(DetectContentType, RecognisesHtmlByDoctypeOrStartTag) {
    for (const char* body : {"<!doctype html>", "<!DOCTYPE HTML>\n<html>", "  \n\t<html lang=en>",
                             "<HEAD>", "<body>", "<script src=x>", "<div>", "<p>hello",
                             "<p\nclass=a>", "<!-- note -->", "\xEF\xBB\xBF<html>", "<a href=x>"}) {
        SCOPED_TRACE(body);
        EXPECT_EQ(detectContentType(bytes(body)), "text/html");
    }
}

// Near misses: '<htmlx>' and '<p' do not end the tag name properly, 'x<html>' does not open with
// markup, and '<pre>', '<svg' and '<?xml' are not recognised openings. 'BMW', 'BZh', 'ID3 tag' and
// 'MThd text' start like signatures but fail their further checks, and the empty body is
// undetected.
TEST(DetectContentType, LeavesTextAndNearMissesUndetected) {
    for (const char* body :
         {"", "body { color: red }", "import { a } from './a.js'", "{\"a\":1}", "true", "<pre>",
          "<htmlx>", "<p", "x<html>", "<svg xmlns=x>", "<?xml version=\"1.0\"?>", "BMW", "BZh",
          "ID3 tag", "MThd text", "plain words"}) {
        SCOPED_TRACE(body);
        EXPECT_FALSE(detectContentType(bytes(body)));
    }
}

// Precedence: a detected type beats a conflicting extension, a .svg path beats detection, and only
// then does the extension table decide.
TEST(ChooseContentType, DetectionWinsExceptForSvgThenTheExtensionTable) {
    const std::vector<std::uint8_t> png = padded("\x89PNG\r\n\x1a\n");
    const std::vector<std::uint8_t> html = bytes("<!doctype html><title>x</title>");
    const std::vector<std::uint8_t> text = bytes("text without a signature");
    // The extension lookup is case-sensitive and only knows its listed suffixes. So 'a.JS',
    // 'a.wasm' without its signature, a bare 'index', a dot only in a directory name and the empty
    // path all end at text/html. A dotless name such as 'js' is looked up whole.
    const struct {
        const std::vector<std::uint8_t>* body;
        const char* path;
        const char* type;
    } cases[] = {
        {&png, "picture.html", "image/png"},
        {&html, "assets/app.js", "text/html"},
        {&html, "missing.js", "text/html"},
        {&html, "logo.svg", "image/svg+xml"},
        {&png, "logo.svg", "image/svg+xml"},
        {&text, "a.bin", "application/octet-stream"},
        {&text, "a.css", "text/css"},
        {&text, "a.less", "text/css"},
        {&text, "a.sass", "text/css"},
        {&text, "a.styl", "text/css"},
        {&text, "a.csv", "text/csv"},
        {&text, "a.html", "text/html"},
        {&text, "a.ico", "image/vnd.microsoft.icon"},
        {&text, "assets/index-DBgp7m3H.js", "text/javascript"},
        {&text, "a.mjs", "text/javascript"},
        {&text, "a.json", "application/json"},
        {&text, "a.jsonld", "application/ld+json"},
        {&text, "a.mp4", "video/mp4"},
        {&text, "a.rtf", "application/rtf"},
        {&text, "a.svg", "image/svg+xml"},
        {&text, "a.txt", "text/plain"},
        {&text, "a.JS", "text/html"},
        {&text, "a.wasm", "text/html"},
        {&text, "index", "text/html"},
        {&text, "js", "text/javascript"},
        {&text, "a.d/file", "text/html"},
        {&text, "", "text/html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(chooseContentType(*c.body, c.path), c.type);
    }
}

}  // namespace
}  // namespace parvola
