#pragma once

#include <array>
#include <span>
#include <string_view>

// Everything the page and the host say to each other, written once: the page's own names come
// from this file (tools/protocolgen writes page/src/protocol.js, and a test fails when the two
// differ).
namespace parvola::shell::protocol {

// One field of a command's arguments or of an event's payload.
struct Field {
    std::string_view name;
    std::string_view meaning;
};

// What a payload is: an object of the listed fields, a list of paths, or null.
enum class Shape { Object, PathList, Null };

// A call the page makes with window.__PARVOLA__.invoke(name, arguments); it is answered once.
struct Command {
    std::string_view key;   // the page's name for it
    std::string_view name;  // what travels
    std::span<const Field> arguments;
    std::string_view answer;
};

// News the host hands the page's listeners (window.__PARVOLA__.listen(name, handler)).
struct Event {
    std::string_view key;
    std::string_view name;
    Shape shape = Shape::Object;
    std::span<const Field> payload;
    std::string_view when;
};

namespace detail {
inline constexpr Field kUrl[] = {{"url", "the document's address"}};
inline constexpr Field kOpenTarget[] = {{"url", "a target that openScope allows"}};
inline constexpr Field kChooseFile[] = {{"accept", "the file input's accept list"}};
inline constexpr Field kGate[] = {
    {"agreed", "whether the agreement is ticked"},
    {"extensions", "the accepted extensions, such as \".pdf\""},
    {"sm3", "optional; whether later runs make SM3 beside SHA-256"},
};
inline constexpr Field kRun[] = {{"run", "the run's number"}};
inline constexpr Field kSaveRecord[] = {
    {"text", "the record's UTF-8 text"},
    {"name", "the file name the dialog proposes"},
    {"run", "optional; the finished run whose file's folder the dialog opens in"}};
inline constexpr Field kAnnounce[] = {{"text", "what the screen reader says"}};
inline constexpr Field kStarted[] = {
    {"run", "the run's number"},
    {"source", "\"chooser\" or \"drop\""},
    {"name", "the file's name"},
    {"size", "bytes"},
    {"modified", "milliseconds since the Unix epoch"},
};
inline constexpr Field kProgress[] = {
    {"run", "the run's number"}, {"done", "bytes read"}, {"total", "bytes in all"}};
inline constexpr Field kFinished[] = {
    {"run", "the run's number"},
    {"digest", "SHA-256: \"0x\" and 64 lowercase hex digits"},
    {"sm3", "SM3 in the same form, or null when the gate did not ask for it"}};
inline constexpr Field kFailed[] = {
    {"run", "the run's number"},
    {"reason",
     "\"missing\", \"not-a-file\", \"unreadable\", \"changed\", or \"superseded\" by a newer run"},
};
inline constexpr Field kChoice[] = {{"run", "the run's number"}, {"name", "the file's name"}};
inline constexpr Field kRefused[] = {
    {"notice", "\"agreement\", \"type\" or \"one-file\""},
    {"name", "for \"type\", the refused file's name; otherwise null"},
};
}  // namespace detail

// Commands, page to host. They start with "__", so that they never reach the command handler.
inline constexpr Command kInitialized{"initialized", "__initialized", detail::kUrl,
                                      "null; sent by the start script of every document"};
inline constexpr Command kOpen{"open", "__open", detail::kOpenTarget,
                               "null once the system's default handler has it"};
inline constexpr Command kDrag{"drag", "__drag", {}, "null; the window moves with the pointer"};
inline constexpr Command kChooseFile{
    "chooseFile", "__chooseFile", detail::kChooseFile,
    "{run, name} of the accepted file's run; null if cancelled, refused or already open"};
inline constexpr Command kSetGate{"setGate", "__setGate", detail::kGate,
                                  "null; every later hand-over is judged by it"};
inline constexpr Command kCancelDigest{"cancelDigest", "__cancelDigest", detail::kRun,
                                       "null; nothing more of the run is delivered"};

inline constexpr Command kTakeStartupFile{
    "takeStartupFile",
    "__takeStartupFile",
    {},
    "{run, name, size} of the start-up file's run, the first time; null afterwards or without one"};
inline constexpr Command kCheckFile{
    "checkFile", "__checkFile", detail::kRun,
    "\"same\", \"changed\" or \"gone\": whether the run's file is still the one it read"};
inline constexpr Command kSaveRecord{
    "saveRecord", "__saveRecord", detail::kSaveRecord,
    "\"saved\" in the file picked in the save dialog, \"cancelled\" or \"failed\""};
// The web view passes none of the page's live-region changes on to screen readers (WebKitGTK),
// so the page hands its outcomes to the host, which says them.
inline constexpr Command kAnnounce{"announce", "__announce", detail::kAnnounce,
                                   "null; said by the host where it can, ignored elsewhere"};

inline constexpr std::array kCommands{
    &kInitialized,     &kOpen,      &kDrag,       &kChooseFile, &kSetGate, &kCancelDigest,
    &kTakeStartupFile, &kCheckFile, &kSaveRecord, &kAnnounce};

// Events, host to page. Every digest event carries its run's number.
inline constexpr Event kDigestStarted{"digestStarted", "parvola://digest-started", Shape::Object,
                                      detail::kStarted, "the run opened its file"};
inline constexpr Event kDigestProgress{"digestProgress", "parvola://digest-progress", Shape::Object,
                                       detail::kProgress, "at most every progress interval"};
inline constexpr Event kDigestFinished{"digestFinished", "parvola://digest-finished", Shape::Object,
                                       detail::kFinished, "the file was read whole"};
inline constexpr Event kDigestFailed{"digestFailed", "parvola://digest-failed", Shape::Object,
                                     detail::kFailed, "the run ends without a digest"};
inline constexpr Event kFileDropChoice{"fileDropChoice", "parvola://file-drop-choice",
                                       Shape::Object, detail::kChoice,
                                       "a dropped file was accepted and its run started"};
inline constexpr Event kFileRefused{"fileRefused", "parvola://file-refused", Shape::Object,
                                    detail::kRefused,
                                    "a chosen or dropped file was refused; nothing was opened"};
inline constexpr Event kFileUnreadable{"fileUnreadable",
                                       "parvola://file-unreadable",
                                       Shape::Null,
                                       {},
                                       "an accepted dropped file's name is not UTF-8"};
inline constexpr Event kFileDropHover{"fileDropHover",
                                      "parvola://file-drop-hover",
                                      Shape::PathList,
                                      {},
                                      "files are dragged over the window"};
inline constexpr Event kFileDrop{
    "fileDrop", "parvola://file-drop", Shape::PathList, {}, "files were dropped on the window"};
inline constexpr Event kFileDropCancelled{"fileDropCancelled",
                                          "parvola://file-drop-cancelled",
                                          Shape::Null,
                                          {},
                                          "the drag left the window"};

// Screen readers hear only the unnamed web view when it has the keyboard back, never the page's
// focused control, unless the page focuses that anew.
inline constexpr Event kFocusReturned{"focusReturned",
                                      "parvola://focus-returned",
                                      Shape::Null,
                                      {},
                                      "the web view has the keyboard focus back (the window "
                                      "activated, the host's file dialog closed)"};

inline constexpr std::array kEvents{&kDigestStarted,     &kDigestProgress, &kDigestFinished,
                                    &kDigestFailed,      &kFileDropChoice, &kFileRefused,
                                    &kFileUnreadable,    &kFileDropHover,  &kFileDrop,
                                    &kFileDropCancelled, &kFocusReturned};

}  // namespace parvola::shell::protocol
