// The start scripts as WebView2 gets them, run by Node against a stand-in chrome.webview: the
// page's dropFiles exists only where the host takes File objects, and it sends the keyed drop
// command with the Files beside it. Skipped where no node is installed.
#include <stdio.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shell/session/start_scripts.hpp"
#include "shell/win/webview2/webview_environment.hpp"
#include "temp_folder.hpp"

namespace parvola::win {
namespace {

using nlohmann::json;

// Runs the scripts in a fresh context whose chrome.webview records what it is handed, calls
// dropFiles (when offered) with two stand-in Files, and gives what was posted.
json runInNode(const std::vector<std::string>& scripts, bool runtimeHasFilePost) {
    test_support::TempFolder folder("parvola-bridge");
    const auto program = folder.path() / "run.js";
    std::ofstream(program) << "const vm = require('node:vm')\n"
                           << "const scripts = " << json(scripts).dump() << "\n"
                           << "const hasFilePost = " << (runtimeHasFilePost ? "true" : "false")
                           << R"JS(
const posted = []
const webview = { postMessage: (text) => posted.push({ text, files: null }) }
if (hasFilePost) {
  webview.postMessageWithAdditionalObjects = (text, files) => posted.push({ text, files })
}
const context = vm.createContext({
  chrome: { webview },
  document: { addEventListener() {} },
  location: { href: 'https://app.localhost/' },
  addEventListener() {},
})
context.window = context
for (const script of scripts) vm.runInContext(script, context)
const shell = context.__PARVOLA__
const offered = typeof shell.dropFiles === 'function'
if (offered) shell.dropFiles({ length: 2, 0: 'a.pdf', 1: 'b.zip' })
process.stdout.write(JSON.stringify({
  offered,
  posted: posted.map(({ text, files }) => ({ message: JSON.parse(text), files })),
}))
)JS";
    FILE* pipe = ::popen(("node " + program.string() + " 2>&1").c_str(), "r");
    std::string out;
    char chunk[4096];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) {
        out.append(chunk, got);
    }
    const int status = ::pclose(pipe);
    if (status != 0) ADD_FAILURE() << "node: " << out;
    return json::parse(out, nullptr, false);
}

TEST(PageBridgeOnWebView2, OffersDropFilesOnlyWhereFilesCanBePosted) {
    if (std::system("node --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no node";
    const auto scriptsWith = [](std::string postFiles) {
        return shell::startScripts({.nativePostExpression = std::string(kPagePost),
                                    .nativePostFilesExpression = std::move(postFiles),
                                    .key = "feedc0de",
                                    .windowLabels = {"main"},
                                    .currentLabel = "main"});
    };
    const json initialized = {{"key", "feedc0de"},
                              {"id", 1},
                              {"cmd", "__initialized"},
                              {"args", {{"url", "https://app.localhost/"}}}};

    // A runtime from 113 on: the drop command goes with the Files, as an array.
    auto run = runInNode(scriptsWith(std::string(kPagePostFiles)), true);
    ASSERT_TRUE(run.is_object()) << run;
    EXPECT_TRUE(run["offered"]);
    EXPECT_EQ(
        run["posted"],
        json::array(
            {{{"message", initialized}, {"files", nullptr}},
             {{"message",
               {{"key", "feedc0de"}, {"id", 2}, {"cmd", "__dropFiles"}, {"args", json::object()}}},
              {"files", {"a.pdf", "b.zip"}}}}));

    // Given the way, but a runtime without postMessageWithAdditionalObjects; and the host that
    // takes the drops itself (an older runtime, or GTK) gives no way at all.
    for (const auto& [postFiles, hasFilePost] :
         {std::pair{std::string(kPagePostFiles), false}, std::pair{std::string("null"), true}}) {
        SCOPED_TRACE(postFiles);
        run = runInNode(scriptsWith(postFiles), hasFilePost);
        ASSERT_TRUE(run.is_object()) << run;
        EXPECT_FALSE(run["offered"]);
        EXPECT_EQ(run["posted"], json::array({{{"message", initialized}, {"files", nullptr}}}));
    }
}

}  // namespace
}  // namespace parvola::win
