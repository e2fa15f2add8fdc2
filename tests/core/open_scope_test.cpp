#include "core/open_scope.hpp"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace parvola {
namespace {

TEST(OpenScope, MatchesOnlyTheAllowedSchemes) {
    auto scope = OpenScope::compile(kOpenScopePattern);
    // error() is only read when compile failed, and its message explains why.
    ASSERT_TRUE(scope.has_value()) << scope.error().message;
    EXPECT_EQ(scope->pattern(), kOpenScopePattern);

    struct Case {
        std::string_view target;
        bool allowed;
    };
    const Case cases[] = {
        {"mailto:ab", true},
        {"mailto:someone@example.org", true},
        {"tel:12", true},
        {"tel:+123", false},  // the prefix must be followed by a word character
        {"http://ab", true},
        {"https://example.org/path?q=1", true},
        {"mailto:üx", true},  // \w covers Unicode letters
        {"mailto:世界", true},
        {"https://例子.测试", true},
        {"mailto:a", false},  // a single word character leaves nothing for ".+"
        {"tel:1", false},
        {"http://a", false},
        {"https://a", false},
        {"https://", false},
        {"HTTPS://example.org", false},
        {"Mailto:someone", false},
        {"TEL:12", false},
        {"file:///etc/passwd", false},
        {"ftp://example.org", false},
        {"javascript:alert(1)", false},
        {"data:text/html,hi", false},
        {" https://example.org", false},  // the match is anchored at the first character
        {"xhttps://example.org", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(scope->allows(c.target), c.allowed);
    }
}

// Malformed UTF-8 in the target is rejected outright rather than matched byte by byte, whether it
// is a stray byte, a cut sequence, a surrogate or an overlong form.
TEST(OpenScope, InvalidUtf8NeverMatches) {
    auto scope = OpenScope::compile(kOpenScopePattern);
    ASSERT_TRUE(scope.has_value());
    const std::string_view cases[] = {
        "https://ab\xff",      // a byte that never occurs in UTF-8
        "mailto:a\xc3",        // a truncated sequence
        "tel:12\xed\xa0\x80",  // an encoded surrogate
        "https://\xc0\xafxx",  // an overlong encoding
    };
    for (std::string_view target : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(target)));
        EXPECT_FALSE(scope->allows(target));
    }
}

// Reassigning the original to a new pattern leaves the copy matching with the old one, so a copy
// must not follow later changes to its source.
TEST(OpenScope, CopiesShareTheCompiledPattern) {
    auto scope = OpenScope::compile(kOpenScopePattern);
    ASSERT_TRUE(scope.has_value());
    OpenScope copy = *scope;
    scope = OpenScope::compile("^x.+");
    ASSERT_TRUE(scope.has_value());
    EXPECT_TRUE(copy.allows("https://ab"));
    EXPECT_FALSE(scope->allows("https://ab"));
    EXPECT_TRUE(scope->allows("xy"));
}

// An open group, a lone bracket or backslash, a reversed repetition range and a pattern that is
// not valid UTF-8 all fail with the same message prefix.
TEST(OpenScope, CompileReportsInvalidPatterns) {
    for (std::string_view pattern : {"^(mailto:", "[", "\\", "a{2,1}", "\xff"}) {
        SCOPED_TRACE(pattern);
        auto scope = OpenScope::compile(pattern);
        ASSERT_FALSE(scope.has_value());
        EXPECT_NE(scope.error().message.find("invalid open scope pattern"), std::string::npos);
    }
}

}  // namespace
}  // namespace parvola
