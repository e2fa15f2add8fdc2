#pragma once

#include <array>
#include <span>
#include <string_view>

// Everything the page and the host say to each other, written once with the type of every field.
// tools/protocolgen writes from it the typed messages both sides use (protocol_messages.hpp and
// .cpp beside it: argument and answer structs, one parse of a command's arguments, the event
// builders), the page's page/src/protocol.js and docs/protocol.md; a test fails when any of them
// differs.
namespace parvola::shell::protocol {

// What a value is as it travels in JSON.
enum class Type {
    Null,      // null
    Boolean,   // true or false
    Count,     // a whole number from 0: run numbers, bytes
    Integer,   // a whole number of either sign: times
    Text,      // a string
    Word,      // one string of a fixed list
    TextList,  // a list of strings
    Object,    // an object of the listed fields
};

// One field of a command's arguments, of an object answer or of an event's payload.
struct Field {
    std::string_view name;
    Type type;
    std::string_view meaning;
    std::span<const std::string_view> words{};  // for a Word, the strings it may be
    bool orNull = false;                        // null stands for "none" too
    std::span<const Field> fields{};            // for an Object, its own fields
};

// A command's answer or an event's payload.
struct Value {
    Type type = Type::Null;
    std::span<const Field> fields{};            // for an Object
    std::span<const std::string_view> words{};  // for a Word
    bool orNull = false;
};

// A call the page makes with window.__PARVOLA__.invoke(name, arguments); it is answered once.
// The arguments are always an object of the listed fields.
struct Command {
    std::string_view key;   // the page's name for it, and (capitalised) the C++ type's
    std::string_view name;  // what travels
    std::span<const Field> arguments;
    Value answer;
    std::string_view does;  // what the host does, and what it answers
};

// News the host hands the page's listeners (window.__PARVOLA__.listen(name, handler)).
struct Event {
    std::string_view key;
    std::string_view name;
    Value payload;
    std::string_view when;
};

namespace detail {
inline constexpr std::string_view kSources[] = {"chooser", "drop"};
inline constexpr std::string_view kReasons[] = {"missing", "not-a-file", "unreadable", "changed",
                                                "superseded"};
inline constexpr std::string_view kNotices[] = {"agreement", "type", "one-file", "name"};
inline constexpr std::string_view kFileStates[] = {"same", "changed", "gone", "no-answer"};
inline constexpr std::string_view kSaveOutcomes[] = {"saved", "cancelled", "changed", "failed"};
inline constexpr std::string_view kTimeStampOutcomes[] = {"checked", "refused", "cancelled",
                                                          "changed", "failed"};
inline constexpr std::string_view kRefusals[] = {"unreadable", "too-large", "not-time-stamp",
                                                 "rejected"};
inline constexpr std::string_view kImprints[] = {"matches", "differs", "not-computed",
                                                 "unsupported"};
inline constexpr std::string_view kSignatures[] = {"valid", "invalid", "no-signer-certificate",
                                                   "not-bound"};
inline constexpr std::string_view kTrusts[] = {"trusted", "untrusted"};

inline constexpr Field kUrl[] = {{"url", Type::Text, "the document's address"}};
inline constexpr Field kOpenTarget[] = {{"url", Type::Text, "a target that openScope allows"}};
inline constexpr Field kChooseFile[] = {{"accept", Type::Text, "the file input's accept list"}};
inline constexpr Field kGate[] = {
    {"agreed", Type::Boolean, "whether the agreement is ticked"},
    {"extensions", Type::TextList, "the accepted extensions, such as \".pdf\""},
    {"sm3",
     Type::Boolean,
     "whether later runs make SM3 beside SHA-256; absent or null: no",
     {},
     true},
};
inline constexpr Field kRun[] = {{"run", Type::Count, "the run's number"}};
inline constexpr Field kSaveRecord[] = {
    {"text", Type::Text,
     "the record's UTF-8 text in record.js's format; its name, size, modification time and "
     "digests must be what the run found"},
    {"name", Type::Text, "the file name the dialog proposes; a name only, never a folder"},
    {"run", Type::Count,
     "the finished run the record is about; the dialog opens in the folder of the file it read"}};
inline constexpr Field kAnnounce[] = {{"text", Type::Text, "what the screen reader says"}};
inline constexpr Field kWaitingFile[] = {{"name", Type::Text, "the file's name"}};
inline constexpr Field kChoice[] = {{"run", Type::Count, "the run's number"},
                                    {"name", Type::Text, "the file's name"}};

inline constexpr Field kCheckTimeStamp[] = {
    {"run", Type::Count,
     "the finished run whose digests (SHA-256, and SM3 when it made one) the token is checked "
     "against"}};
inline constexpr Field kSaveTimeStampRequest[] = {
    {"run", Type::Count, "the finished run whose digest the request is for"},
    {"algorithm", Type::Text, "which of its digests: \"sha256\", or \"sm3\" when the run made one"},
    {"name", Type::Text, "the file name the dialog proposes; a name only, never a folder"}};
inline constexpr Field kToken[] = {
    {"imprint", Type::Word,
     "whether the token's message imprint equals the file's digest in the token's algorithm; "
     "\"not-computed\" for SM3 when the run made none, \"unsupported\" for other algorithms",
     kImprints},
    {"signature", Type::Word,
     "the CMS signature checked with the signer certificate the token carries, bound to it by "
     "ESSCertID or ESSCertIDv2",
     kSignatures},
    {"timeStampingUsage", Type::Boolean,
     "whether the signer certificate's only extended key usage is time-stamping, critical"},
    {"trust", Type::Word, "whether the signer's chain reaches a root this system trusts", kTrusts},
    {"algorithm", Type::Text, "the imprint's algorithm: \"SHA-256\", \"SM3\"... or its OID"},
    {"tsa", Type::Text,
     "the TSA's name; the signer certificate's subject when the token names none"},
    {"tsaFromCertificate", Type::Boolean, "whether tsa is the signer certificate's subject"},
    {"timeLocal", Type::Text, "the token's time, ISO 8601 in this computer's time with its offset"},
    {"timeUtc", Type::Text, "the token's time, ISO 8601 in UTC"},
    {"serial", Type::Text, "the serial number, \"0x\" and hex digits"},
    {"policy", Type::Text, "the TSA's policy OID"},
    {"signatureDetail", Type::Text, "why the signature failed; empty when valid"},
    {"trustDetail", Type::Text, "why the chain is not trusted; empty when trusted"},
};
inline constexpr Field kTimeStampCheck[] = {
    {"outcome", Type::Word,
     "\"checked\" with the token's verdicts, \"refused\" with why, \"cancelled\" by the user or "
     "while a file dialog is open already, \"changed\" (no dialog) when the run is not the latest "
     "finished one, \"failed\" when it could not be checked",
     kTimeStampOutcomes},
    {"token",
     Type::Object,
     "for \"checked\", the verdicts and the token's facts",
     {},
     true,
     kToken},
    {"refusal", Type::Word,
     "for \"refused\": the file could not be read, is over the size bound, is not a DER "
     "time-stamp reply or token, or is a reply whose status is not granted",
     kRefusals, true},
};
inline constexpr Field kStarted[] = {
    {"run", Type::Count, "the run's number"},
    {"source", Type::Word, "how the file came: the host's file dialog or a drop", kSources},
    {"name", Type::Text, "the file's name"},
    {"size", Type::Count, "bytes"},
    {"modified", Type::Integer, "milliseconds since the Unix epoch"},
};
inline constexpr Field kProgress[] = {
    {"run", Type::Count, "the run's number"},
    {"done", Type::Count, "bytes read"},
    {"total", Type::Count, "bytes in all"},
    {"elapsed", Type::Count,
     "milliseconds since the host began reading the file, timed beside the read; the page "
     "works out the rate and the time left from it"}};
inline constexpr Field kFinished[] = {
    {"run", Type::Count, "the run's number"},
    {"digest", Type::Text, "SHA-256: \"0x\" and 64 lowercase hex digits"},
    {"sm3", Type::Text, "SM3 in the same form; null when the gate did not ask for it", {}, true}};
inline constexpr Field kFailed[] = {
    {"run", Type::Count, "the run's number"},
    {"reason", Type::Word,
     "why there is no digest; \"superseded\" when a newer accepted choice replaced the run "
     "(delivered before that choice's answer)",
     kReasons},
};
inline constexpr Field kRefused[] = {
    {"notice", Type::Word, "the notice the page shows", kNotices},
    {"name",
     Type::Text,
     "for \"type\", the refused file's name (the page writes its extension to the console)",
     {},
     true},
};
}  // namespace detail

// Commands, page to host. They start with "__", so that they never reach the command handler.
inline constexpr Command kInitialized{
    "initialized",
    "__initialized",
    detail::kUrl,
    {},
    "sent by the start script at every document's start; the host forgets the earlier "
    "document's runs and gate"};
inline constexpr Command kOpen{
    "open",
    "__open",
    detail::kOpenTarget,
    {},
    "sent by the start script for an outside link; hands the target to the system's default "
    "handler, or rejects one that openScope does not allow"};
inline constexpr Command kDrag{"drag",
                               "__drag",
                               {},
                               {},
                               "sent by the start script for a drag region; the window moves "
                               "with the pointer"};
// Where the web view hands the host a message's File objects (WebView2 113 and later), the page
// takes a drop itself and sends the dropped files with this command.
inline constexpr Command kDropFiles{
    "dropFiles",
    "__dropFiles",
    {},
    {},
    "sent by the page's drop handler with the dropped files as WebView2 File objects beside the "
    "message; the host reads their paths and treats them as a drop on the window (file-drop, then "
    "each file judged by the gate). Without File objects nothing happens"};
inline constexpr Command kChooseFile{
    "chooseFile", "__chooseFile", detail::kChooseFile,
    Value{Type::Object, detail::kChoice, {}, true},
    "shows the system's file dialog modal on the window, filtered by `accept`, judges the chosen "
    "file by the gate and starts its run; null when the user cancelled, the file was refused (its "
    "file-refused came first), the agreement is not ticked (no dialog), or at once while a dialog "
    "is open already"};
inline constexpr Command kSetGate{
    "setGate",
    "__setGate",
    detail::kGate,
    {},
    "keeps what the page lets through; every later hand-over is judged by it. A new document "
    "starts unticked"};
inline constexpr Command kCancelDigest{
    "cancelDigest",
    "__cancelDigest",
    detail::kRun,
    {},
    "stops the run of a file the page no longer lists; nothing more of it is delivered"};
inline constexpr Command kTakeStartupFile{
    "takeStartupFile",
    "__takeStartupFile",
    {},
    Value{Type::Object, detail::kChoice, {}, true},
    "judges the file named on the command line by the gate and starts its run, the first time; "
    "null afterwards, when refused, or without one. The page asks once the agreement is ticked"};
// Asked on load: the page lists the file as waiting for the agreement, read only on
// takeStartupFile.
inline constexpr Command kStartupFileName{
    "startupFileName",
    "__startupFileName",
    {},
    Value{Type::Object, detail::kWaitingFile, {}, true},
    "names the file given on the command line, neither judged nor opened, while it waits for "
    "takeStartupFile; null without one or once taken"};
inline constexpr Command kCheckFile{
    "checkFile", "__checkFile", detail::kRun, Value{Type::Word, {}, detail::kFileStates},
    "looks again, off the window's thread, at the file of the latest finished run: \"same\" when "
    "its name still leads to the same, unchanged file, \"gone\" when nothing is at its path, "
    "\"changed\" otherwise and for any other run; \"no-answer\" when its file system did not "
    "answer in time"};
inline constexpr Command kSaveRecord{
    "saveRecord", "__saveRecord", detail::kSaveRecord, Value{Type::Word, {}, detail::kSaveOutcomes},
    "checks that `text` is the record of what `run` found (else rejected, no dialog), shows the "
    "system's save dialog proposing `name` in the folder of `run`'s file and writes `text` where "
    "the user picks, whole or not at all; \"cancelled\" also at once while a save dialog is open "
    "already; \"changed\" (nothing written) when the run's file changed since its digest or the "
    "run is not the latest finished one (then at once, no dialog)"};
// The web view passes none of the page's live-region changes on to screen readers (WebKitGTK),
// so the page hands its outcomes to the host, which says them.
inline constexpr Command kAnnounce{
    "announce",
    "__announce",
    detail::kAnnounce,
    {},
    "says `text` to the screen reader through the host's own accessible objects where the web "
    "view does not pass the page's announcements on; ignored elsewhere"};

// The host shows its file dialog for a time-stamp token and checks the one picked against the
// digests of the run named; it never touches the network.
inline constexpr Command kCheckTimeStamp{
    "checkTimeStamp", "__checkTimeStamp", detail::kCheckTimeStamp,
    Value{Type::Object, detail::kTimeStampCheck},
    "shows the system's file dialog for a token (*.tsr, *.tst, *.der: a DER TimeStampResp or "
    "TimeStampToken), reads at most 1 MiB of it off the window's thread and checks it against "
    "the digests `run` made and the system's trusted roots"};
inline constexpr Command kSaveTimeStampRequest{
    "saveTimeStampRequest", "__saveTimeStampRequest", detail::kSaveTimeStampRequest,
    Value{Type::Word, {}, detail::kSaveOutcomes},
    "makes an RFC 3161 TimeStampReq for `run`'s digest in `algorithm` (a random nonce, certReq "
    "set), shows the system's save dialog proposing `name` in the folder of `run`'s file and "
    "writes it there as records are written; \"cancelled\" also at once while a save dialog is "
    "open already; \"changed\" as for saveRecord"};

inline constexpr std::array kCommands{&kInitialized,
                                      &kOpen,
                                      &kDrag,
                                      &kDropFiles,
                                      &kChooseFile,
                                      &kSetGate,
                                      &kCancelDigest,
                                      &kTakeStartupFile,
                                      &kStartupFileName,
                                      &kCheckFile,
                                      &kSaveRecord,
                                      &kAnnounce,
                                      &kCheckTimeStamp,
                                      &kSaveTimeStampRequest};

// Events, host to page. Every digest event carries its run's number.
inline constexpr Event kDigestStarted{
    "digestStarted", "parvola://digest-started", Value{Type::Object, detail::kStarted},
    "the run's worker opened the file, after the answer or drop choice that names the run"};
inline constexpr Event kDigestProgress{
    "digestProgress", "parvola://digest-progress", Value{Type::Object, detail::kProgress},
    "at most every progress interval (250 ms), never for the last block"};
inline constexpr Event kDigestFinished{"digestFinished", "parvola://digest-finished",
                                       Value{Type::Object, detail::kFinished},
                                       "the file was read whole"};
inline constexpr Event kDigestFailed{"digestFailed", "parvola://digest-failed",
                                     Value{Type::Object, detail::kFailed},
                                     "the run ends without a digest"};
inline constexpr Event kFileDropChoice{"fileDropChoice", "parvola://file-drop-choice",
                                       Value{Type::Object, detail::kChoice},
                                       "a dropped file was accepted and its run started"};
inline constexpr Event kFileRefused{"fileRefused", "parvola://file-refused",
                                    Value{Type::Object, detail::kRefused},
                                    "a chosen or dropped file was refused before it was opened"};
inline constexpr Event kFileDropHover{"fileDropHover", "parvola://file-drop-hover",
                                      Value{Type::TextList},
                                      "files are dragged over the window; their paths"};
inline constexpr Event kFileDrop{"fileDrop", "parvola://file-drop", Value{Type::TextList},
                                 "files were dropped on the window; their paths"};
inline constexpr Event kFileDropCancelled{
    "fileDropCancelled", "parvola://file-drop-cancelled", {}, "the drag left the window"};
// Screen readers hear only the unnamed web view when it has the keyboard back, never the page's
// focused control, unless the page focuses that anew.
inline constexpr Event kFocusReturned{
    "focusReturned",
    "parvola://focus-returned",
    {},
    "the web view has the keyboard focus back (the window activated, the host's file dialog "
    "closed)"};

inline constexpr std::array kEvents{
    &kDigestStarted, &kDigestProgress, &kDigestFinished, &kDigestFailed,      &kFileDropChoice,
    &kFileRefused,   &kFileDropHover,  &kFileDrop,       &kFileDropCancelled, &kFocusReturned};

}  // namespace parvola::shell::protocol
