#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace parvola::shell {

// What the start scripts need to know about the backend and the run.
struct StartScriptOptions {
    // A JavaScript expression, evaluated once at document start, that yields a function taking one
    // string and handing it to the host's message channel.
    std::string nativePostExpression;
    // One that yields a function taking a string and an array of DOM Files and handing both to
    // the host, where the web view can (WebView2's postMessageWithAdditionalObjects); "null"
    // elsewhere. Only with it does the core script offer the page dropFiles.
    std::string nativePostFilesExpression = "null";
    // The per-run key stamped on every command message.
    std::string key;
    std::vector<std::string> windowLabels;
    std::string currentLabel;
};

// The global that the core script defines; reply and event scripts call into it.
inline constexpr std::string_view kCoreGlobal = "__PARVOLA__";
// Elements carrying this attribute move the window when dragged with the left button.
inline constexpr std::string_view kDragRegionAttribute = "data-parvola-drag-region";

// The scripts every document runs before its own, in order: page bridge (frozen `ipc`), message
// poster, window metadata, and the core script (keyed commands, events, links, drag regions, the
// page's dropFiles where the host takes File objects, and the "__initialized" report).
std::vector<std::string> startScripts(const StartScriptOptions& options);

// 32 lowercase hex digits from the system's random source, new for every run.
std::string generateRunKey();

}  // namespace parvola::shell
