/*
 * Checks that startScripts returns four scripts in a fixed order, with the run key only in the
 * last one, and that generateRunKey gives distinct 32-character lowercase hex keys.
 */
#include "shell/session/start_scripts.hpp"

#include <set>

#include <gtest/gtest.h>

namespace parvola::shell {
namespace {

TEST(StartScripts, PutsTheKeyOnlyIntoTheCoreScriptAndKeepsTheOrder) {
    const auto scripts = startScripts({.nativePostExpression = "nativePost",
                                       .key = "feedc0de",
                                       .windowLabels = {"main", "o\"ther"},
                                       .currentLabel = "main"});
    ASSERT_EQ(scripts.size(), 4u);
    EXPECT_NE(scripts[0].find("const post = nativePost;"), std::string::npos);
    EXPECT_NE(scripts[0].find("'ipc'"), std::string::npos);
    EXPECT_NE(scripts[1].find("__PARVOLA_POST__"), std::string::npos);
    // The label holding a quote must appear backslash-escaped inside a JSON-style array, so both
    // labels show up as string literals in the third script.
    EXPECT_NE(scripts[2].find(R"(["main","o\"ther"])"), std::string::npos);
    EXPECT_NE(scripts[3].find(R"(const key = "feedc0de";)"), std::string::npos);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(scripts[i].find("feedc0de"), std::string::npos) << i;
    EXPECT_NE(scripts[3].rfind(R"("__initialized")"), std::string::npos);
    for (const auto& script : scripts) EXPECT_EQ(script.find('@'), std::string::npos) << script;
}

TEST(GenerateRunKey, GivesFreshHexKeys) {
    std::set<std::string> keys;
    for (int i = 0; i < 8; ++i) {
        const auto key = generateRunKey();
        EXPECT_EQ(key.size(), 32u);
        EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos) << key;
        keys.insert(key);
    }
    // Eight calls must give eight distinct keys, since any repeat would leave the set with fewer
    // than eight entries.
    EXPECT_EQ(keys.size(), 8u);
}

}  // namespace
}  // namespace parvola::shell
