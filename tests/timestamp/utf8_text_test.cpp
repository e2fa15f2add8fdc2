/*
 * Checks that validUtf8 keeps well-formed UTF-8, including characters beyond the BMP and an
 * embedded NUL. Every byte of an ill-formed sequence must be replaced by one U+FFFD.
 */
#include "timestamp/utf8_text.hpp"

#include <gtest/gtest.h>

namespace parvola::timestamp {
namespace {

TEST(Utf8Text, KeepsWellFormedTextAndReplacesEveryBadByte) {
    struct Case {
        std::string in;
        std::string out;
    };
    // U+FFFD, the replacement character, in UTF-8.
    const std::string bad = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"CN=Parvola test TSA,O=Parvola 測試", "CN=Parvola test TSA,O=Parvola 測試"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},     // beyond the BMP
        {"Z\xFCrich", "Z" + bad + "rich"},            // Latin-1, not UTF-8
        {"\xC0\xAF", bad + bad},                      // overlong "/"
        {"\xED\xA0\x80", bad + bad + bad},            // a surrogate
        {"\xF4\x90\x80\x80", bad + bad + bad + bad},  // past U+10FFFF
        {"\xE6\xB8", bad + bad},                      // cut short
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.in));
        EXPECT_EQ(validUtf8(c.in), c.out);
    }
}

}  // namespace
}  // namespace parvola::timestamp
