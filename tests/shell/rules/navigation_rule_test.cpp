/*
 * Checks NavigationRule against a table of URIs, once for each of two page origins. The cases
 * expect that a navigation inside the view stays when it targets the origin, a path under it,
 * about:blank or about:srcdoc. A link that the compiled openScope allows is cancelled and handed
 * to the system only when the user followed it. Everything else is cancelled, and so is every
 * request for a new window. A second test covers isPageUri alone.
 */
#include "shell/rules/navigation_rule.hpp"

#include <vector>

#include <gtest/gtest.h>

namespace parvola::shell {
namespace {

using Kind = Navigation::Kind;
using Initiator = Navigation::Initiator;
using Answer = NavigationAnswer;

struct Case {
    const char* uri;
    Kind kind;
    Initiator initiator;
    Answer expected;
};

TEST(NavigationRule, KeepsTheViewOnThePageOriginAndHandsAllowedLinksToTheSystem) {
    // compile's result is dereferenced without a check, so the test assumes the shared pattern
    // compiles. The same scope serves both origins.
    const auto scope = *OpenScope::compile(kOpenScopePattern);
    for (const char* origin : {"app://localhost", "https://app.localhost"}) {
        const NavigationRule rule(origin, scope);
        const std::string page = std::string(origin) + "/";
        // A query and a fragment after the path must not move the URI off the page origin.
        const std::string deep = std::string(origin) + "/assets/x.js?q#f";
        // Shares the origin's text but is another host.
        const std::string lookalike = std::string(origin) + ".evil.example/";
        // The c_str pointers stay valid because page, deep and lookalike live through each
        // origin's iteration, as long as the cases vector does.
        const std::vector<Case> cases = {
            {origin, Kind::InView, Initiator::Script, Answer::Stay},
            {page.c_str(), Kind::InView, Initiator::Script, Answer::Stay},
            {deep.c_str(), Kind::InView, Initiator::User, Answer::Stay},
            {"about:blank", Kind::InView, Initiator::Script, Answer::Stay},
            {"about:srcdoc", Kind::InView, Initiator::Script, Answer::Stay},
            {lookalike.c_str(), Kind::InView, Initiator::Script, Answer::Cancel},
            // An outside link that openScope allows goes out only when the user followed it.
            {"https://example.com/", Kind::InView, Initiator::User,
             Answer::CancelAndOpenExternally},
            {"https://example.com/", Kind::InView, Initiator::Script, Answer::Cancel},
            {"mailto:someone@example.com", Kind::InView, Initiator::User,
             Answer::CancelAndOpenExternally},
            {"https://example.com/", Kind::NewWindow, Initiator::User,
             Answer::CancelAndOpenExternally},
            {"https://example.com/", Kind::NewWindow, Initiator::Script, Answer::Cancel},
            // Targets openScope refuses never go out.
            {"file:///etc/passwd", Kind::InView, Initiator::User, Answer::Cancel},
            {"javascript:alert(1)", Kind::InView, Initiator::User, Answer::Cancel},
            {"https://", Kind::InView, Initiator::User, Answer::Cancel},
            {"ftp://example.com/x", Kind::NewWindow, Initiator::User, Answer::Cancel},
            // The page never gets a second window, not even of its own pages.
            {page.c_str(), Kind::NewWindow, Initiator::User, Answer::Cancel},
            {"about:blank", Kind::NewWindow, Initiator::Script, Answer::Cancel},
        };
        for (const auto& each : cases) {
            // Names the origin, URI, kind and initiator, so a failing row can be told from the
            // others in the loop.
            SCOPED_TRACE(std::string(origin) + " " + each.uri +
                         (each.kind == Kind::NewWindow ? " new window" : " in view") +
                         (each.initiator == Initiator::User ? " by the user" : " by script"));
            EXPECT_EQ(rule.decide({each.uri, each.kind, each.initiator}), each.expected);
        }
    }
}

TEST(NavigationRule, TellsThePageOriginsUrisFromOthers) {
    const auto scope = *OpenScope::compile(kOpenScopePattern);
    const NavigationRule rule("app://localhost", scope);
    EXPECT_TRUE(rule.isPageUri("app://localhost"));
    EXPECT_TRUE(rule.isPageUri("app://localhost/index.html"));
    // This URI shares the origin as a prefix yet names another host, the same trap as lookalike
    // above. Neither about:blank nor the empty string counts as a page URI.
    EXPECT_FALSE(rule.isPageUri("app://localhostx/"));
    EXPECT_FALSE(rule.isPageUri("about:blank"));
    EXPECT_FALSE(rule.isPageUri(""));
}

}  // namespace
}  // namespace parvola::shell
