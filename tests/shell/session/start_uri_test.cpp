/*
 * Checks that startUri joins an origin and a window's url with one slash, and that a top-level
 * index.html or an empty url gives the origin's root.
 */
#include "shell/session/start_uri.hpp"

#include <gtest/gtest.h>

namespace parvola::shell {
namespace {

TEST(StartUri, IsTheWindowsUrlUnderTheOriginAndTheRootForIndexHtml) {
    struct Case {
        const char* origin;
        const char* url;
        const char* uri;
    };
    // A nested sub/index.html keeps its full path, so only the top-level index.html collapses to
    // the root.
    for (const auto& [origin, url, uri] : {
             Case{"app://localhost", "index.html", "app://localhost/"},
             Case{"https://app.localhost", "index.html", "https://app.localhost/"},
             Case{"app://localhost", "settings.html", "app://localhost/settings.html"},
             Case{"https://app.localhost", "sub/index.html",
                  "https://app.localhost/sub/index.html"},
             Case{"app://localhost", "", "app://localhost/"},
         }) {
        EXPECT_EQ(startUri(origin, url), uri) << url;
    }
}

}  // namespace
}  // namespace parvola::shell
