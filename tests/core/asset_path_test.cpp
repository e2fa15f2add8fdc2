/*
 * Tests canonicalAssetPath, which turns a relative page path into a table key, against a table of
 * paths and the keys expected for them. Also tests repairUtf8, which puts replacement characters
 * in place of ill-formed UTF-8.
 */
#include "core/asset_path.hpp"

#include <string>

#include <gtest/gtest.h>

namespace parvola {
namespace {

// Either slash separates segments; repeated separators, "." segments and a trailing separator drop
// out, ".." stays as written, and only a letter followed by a colon is kept as a drive without a
// leading slash, so "1:/x" gets one.
TEST(CanonicalAssetPath, FollowsWindowsPathRules) {
    const struct {
        const char* path;
        const char* key;
    } cases[] = {
        {"assets/index-DBgp7m3H.js", "/assets/index-DBgp7m3H.js"},
        {"/assets/index-DBgp7m3H.js", "/assets/index-DBgp7m3H.js"},
        {"assets//index-DBgp7m3H.js", "/assets/index-DBgp7m3H.js"},
        {"./assets/./index-DBgp7m3H.js", "/assets/index-DBgp7m3H.js"},
        {"assets\\index-DBgp7m3H.js", "/assets/index-DBgp7m3H.js"},
        {"\\\\assets\\/index-DBgp7m3H.js\\", "/assets/index-DBgp7m3H.js"},
        {"assets/", "/assets"},
        {"../index.html", "/../index.html"},
        {"assets/../index.html", "/assets/../index.html"},
        {"..", "/.."},
        {"", "/"},
        {"/", "/"},
        {"././/\\.", "/"},
        {"...", "/..."},
        {".hidden", "/.hidden"},
        {"C:/Windows/win.ini", "C:/Windows/win.ini"},
        {"c:\\x", "c:/x"},
        {"C:", "C:/"},
        {"1:/x", "/1:/x"},
        {"a b/%2e.txt", "/a b/%2e.txt"},
        {"文件/名.svg", "/文件/名.svg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(canonicalAssetPath(c.path), c.key);
    }
}

TEST(RepairUtf8, ReplacesEachInvalidSequenceWithOneReplacementCharacter) {
    // r is U+FFFD encoded in UTF-8.
    const std::string r = "\xEF\xBF\xBD";
    const struct {
        const char* name;
        std::string in;
        std::string out;
    } cases[] = {
        {"ascii", "plain text", "plain text"},
        {"valid multibyte", "\xC3\xA4\xE6\x96\x87\xF0\x9F\x98\x80",
         "\xC3\xA4\xE6\x96\x87\xF0\x9F\x98\x80"},
        {"lone continuation", "a\x80z", "a" + r + "z"},
        {"invalid lead", "\xFF\xFE", r + r},
        {"overlong two-byte", "\xC0\xAF", r + r},
        {"overlong three-byte", "\xE0\x80\xAF", r + r + r},
        {"surrogate", "\xED\xA0\x80", r + r + r},
        {"above U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
        {"truncated three-byte keeps its valid prefix together", "\xE6\x96z", r + "z"},
        {"truncated four-byte at the end", "\xF0\x9F\x98", r},
        {"embedded NUL stays", std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    // A truncated sequence whose bytes so far are valid becomes one replacement, while an overlong
    // form, a surrogate or a code point past U+10FFFF gives one replacement per byte.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(repairUtf8(c.in), c.out);
    }
}

}  // namespace
}  // namespace parvola
