/*
 * Declares one struct for each command the page can send and one for each event it can receive. A
 * command struct binds its Command descriptor, an Arguments type that parse fills from the page's
 * JSON or rejects with a message, and an Answer type that toJson turns back into JSON. Commands
 * with nothing to answer use std::monostate, which travels as null. An event struct holds its
 * fields, binds its Event descriptor, and builds its JSON through payload(). The text overloads
 * give the string that each enumerator travels as.
 */
#pragma once

// clang-format off
// Written by tools/protocolgen from src/shell/session/page_protocol.hpp; write it anew with
// `cmake --build build --target page_protocol`.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/session/page_protocol.hpp"

namespace parvola::shell::protocol {

// Commands: their arguments, parsed or rejected in one step, and their answers.

// __initialized {url} -> null
struct Initialized {
    // A reference to the shared descriptor; the reader puts its name at the front of every
    // rejection message.
    static constexpr const Command& command = kInitialized;
    struct Arguments {
        std::string url{};
    };
    using Answer = std::monostate;

    // Either fully parsed Arguments or the first fault found; it never returns a partly read
    // result.
    static std::expected<Arguments, std::string> parse(const nlohmann::json& arguments);
    static nlohmann::json toJson(const Answer& answer);
};

// __open {url} -> null
struct Open {
    static constexpr const Command& command = kOpen;
    struct Arguments {
        std::string url{};
    };
    using Answer = std::monostate;

    static std::expected<Arguments, std::string> parse(const nlohmann::json& arguments);
    static nlohmann::json toJson(const Answer& answer);
};

// __drag {} -> null
struct Drag {
    static constexpr const Command& command = kDrag;
    struct Arguments {};
    using Answer = std::monostate;

    static std::expected<Arguments, std::string> parse(const nlohmann::json& arguments);
    static nlohmann::json toJson(const Answer& answer);
};

// __dropFiles {} -> null
struct DropFiles {
    static constexpr const Command& command = kDropFiles;
    struct Arguments {};
    using Answer = std::monostate;

    static std::expected<Arguments, std::string> parse(const nlohmann::json& arguments);
    static nlohmann::json toJson(const Answer& answer);
};

// __chooseFile {accept} -> {run, name} | null
struct ChooseFile {
    static constexpr const Command& command = kChooseFile;
    struct Arguments {
        std::string accept{};
    };
    // Filled only when there is a result; otherwise Answer stays empty and the page gets null.
    struct Result {
        std::uint64_t run = 0;
        std::string name{};
    };
    using Answer = std::optional<Result>;

    static std::expected<Arguments, std::string> parse(const nlohmann::json& arguments);
    static nlohmann::json toJson(const Answer& answer);
};

// __setGate {agreed, extensions, sm3} -> null
struct SetGate {
    static constexpr const Command& command = kSetGate;
    struct Arguments {
        // Required: a missing or non-boolean value rejects the whole command.
        bool agreed = false;
        // Required: it must be an array whose elements are all strings.
        std::vector<std::string> extensions{};
        // Optional: a missing key and a null value both leave it empty instead of rejecting.
        std::optional<bool> sm3{};
    };
    using Answer = std::monostate;

    static std::expected<Arguments, std::string> parse(const nlohmann::json& arguments);
    static nlohmann::json toJson(const Answer& answer);
};

// __cancelDigest {run} -> null
struct CancelDigest {
    static constexpr const Command& command = kCancelDigest;
    struct Arguments {
        std::uint64_t run = 0;
    };
    using Answer = std::monostate;

    static std::expected<Arguments, std::string> parse(const nlohmann::json& arguments);
    static nlohmann::json toJson(const Answer& answer);
};

// __takeStartupFile {} -> {run, name} | null
struct TakeStartupFile {
    static constexpr const Command& command = kTakeStartupFile;
    struct Arguments {};
    struct Result {
        std::uint64_t run = 0;
        std::string name{};
    };
    using Answer = std::optional<Result>;

    static std::expected<Arguments, std::string> parse(const nlohmann::json& arguments);
    static nlohmann::json toJson(const Answer& answer);
};

// __startupFileName {} -> {name} | null
struct StartupFileName {
    static constexpr const Command& command = kStartupFileName;
    struct Arguments {};
    struct Result {
        std::string name{};
    };
    using Answer = std::optional<Result>;

    static std::expected<Arguments, std::string> parse(const nlohmann::json& arguments);
    static nlohmann::json toJson(const Answer& answer);
};

// __checkFile {run} -> "same" | "changed" | "gone" | "no-answer"
struct CheckFile {
    static constexpr const Command& command = kCheckFile;
    struct Arguments {
        std::uint64_t run = 0;
    };
    // Sent as a bare string, not an object; text gives the word for each enumerator.
    enum class Answer { Same, Changed, Gone, NoAnswer };

    static std::expected<Arguments, std::string> parse(const nlohmann::json& arguments);
    static nlohmann::json toJson(const Answer& answer);
};

// __saveRecord {text, name, run} -> "saved" | "cancelled" | "changed" | "failed"
struct SaveRecord {
    static constexpr const Command& command = kSaveRecord;
    struct Arguments {
        std::string text{};
        std::string name{};
        std::uint64_t run = 0;
    };
    // Same wire words as SaveTimeStampRequest::Answer, but kept as a separate type with its own
    // text overload.
    enum class Answer { Saved, Cancelled, Changed, Failed };

    static std::expected<Arguments, std::string> parse(const nlohmann::json& arguments);
    static nlohmann::json toJson(const Answer& answer);
};

// __announce {text} -> null
struct Announce {
    static constexpr const Command& command = kAnnounce;
    struct Arguments {
        std::string text{};
    };
    using Answer = std::monostate;

    static std::expected<Arguments, std::string> parse(const nlohmann::json& arguments);
    static nlohmann::json toJson(const Answer& answer);
};

// __checkTimeStamp {run} -> {outcome, token, refusal}
struct CheckTimeStamp {
    static constexpr const Command& command = kCheckTimeStamp;
    struct Arguments {
        std::uint64_t run = 0;
    };
    // outcome is always sent. token and refusal are optional and are each sent as null when empty,
    // so all three keys are always present.
    struct Result {
        enum class Outcome { Checked, Refused, Cancelled, Changed, Failed };
        enum class Refusal { Unreadable, TooLarge, NotTimeStamp, Rejected };
        struct Token {
            enum class Imprint { Matches, Differs, NotComputed, Unsupported };
            enum class Signature { Valid, Invalid, NoSignerCertificate, NotBound };
            enum class Trust { Trusted, Untrusted };
            // The enums have no explicit values, so {} value-initialises each one to its first
            // enumerator, for example Imprint::Matches.
            Imprint imprint{};
            Signature signature{};
            bool timeStampingUsage = false;
            Trust trust{};
            std::string algorithm{};
            std::string tsa{};
            bool tsaFromCertificate = false;
            std::string timeLocal{};
            std::string timeUtc{};
            std::string serial{};
            std::string policy{};
            std::string signatureDetail{};
            std::string trustDetail{};
        };
        // Defaults to Checked, the first enumerator.
        Outcome outcome{};
        std::optional<Token> token{};
        std::optional<Refusal> refusal{};
    };
    using Answer = Result;

    static std::expected<Arguments, std::string> parse(const nlohmann::json& arguments);
    static nlohmann::json toJson(const Answer& answer);
};

// __saveTimeStampRequest {run, algorithm, name} -> "saved" | "cancelled" | "changed" | "failed"
struct SaveTimeStampRequest {
    static constexpr const Command& command = kSaveTimeStampRequest;
    struct Arguments {
        std::uint64_t run = 0;
        std::string algorithm{};
        std::string name{};
    };
    enum class Answer { Saved, Cancelled, Changed, Failed };

    static std::expected<Arguments, std::string> parse(const nlohmann::json& arguments);
    static nlohmann::json toJson(const Answer& answer);
};

// Events: one builder each, whose payload() is what the page's listeners get.

// parvola://digest-started: {run, source, name, size, modified}
struct DigestStarted {
    // A reference to the shared Event descriptor for this event.
    static constexpr const Event& event = kDigestStarted;
    enum class Source { Chooser, Drop };
    std::uint64_t run = 0;
    Source source{};
    std::string name{};
    std::uint64_t size = 0;
    // Signed, unlike size; it is sent as a plain JSON number.
    std::int64_t modified = 0;

    nlohmann::json payload() const;
};

// parvola://digest-progress: {run, done, total, elapsed}
struct DigestProgress {
    static constexpr const Event& event = kDigestProgress;
    std::uint64_t run = 0;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    std::uint64_t elapsed = 0;

    nlohmann::json payload() const;
};

// parvola://digest-finished: {run, digest, sm3}
struct DigestFinished {
    static constexpr const Event& event = kDigestFinished;
    std::uint64_t run = 0;
    std::string digest{};
    // Sent as null when absent.
    std::optional<std::string> sm3{};

    nlohmann::json payload() const;
};

// parvola://digest-failed: {run, reason}
struct DigestFailed {
    static constexpr const Event& event = kDigestFailed;
    enum class Reason { Missing, NotAFile, Unreadable, Changed, Superseded };
    std::uint64_t run = 0;
    Reason reason{};

    nlohmann::json payload() const;
};

// parvola://file-drop-choice: {run, name}
struct FileDropChoice {
    static constexpr const Event& event = kFileDropChoice;
    std::uint64_t run = 0;
    std::string name{};

    nlohmann::json payload() const;
};

// parvola://file-refused: {notice, name}
struct FileRefused {
    static constexpr const Event& event = kFileRefused;
    enum class Notice { Agreement, Type, OneFile, Name };
    Notice notice{};
    // Sent as null when absent.
    std::optional<std::string> name{};

    nlohmann::json payload() const;
};

// parvola://file-drop-hover: paths
struct FileDropHover {
    static constexpr const Event& event = kFileDropHover;
    // The payload is this vector alone, sent as a bare JSON array.
    std::vector<std::string> paths;

    nlohmann::json payload() const;
};

// parvola://file-drop: paths
struct FileDrop {
    static constexpr const Event& event = kFileDrop;
    std::vector<std::string> paths;

    nlohmann::json payload() const;
};

// parvola://file-drop-cancelled: null
struct FileDropCancelled {
    // Has no fields; its payload is null.
    static constexpr const Event& event = kFileDropCancelled;

    nlohmann::json payload() const;
};

// parvola://focus-returned: null
struct FocusReturned {
    static constexpr const Event& event = kFocusReturned;

    nlohmann::json payload() const;
};

// The text each word travels as.
std::string_view text(CheckFile::Answer word);
// Each overload returns a view of a string literal, so the view stays valid with no owner. A value
// outside the enumerators gives an empty view.
std::string_view text(SaveRecord::Answer word);
std::string_view text(CheckTimeStamp::Result::Outcome word);
std::string_view text(CheckTimeStamp::Result::Token::Imprint word);
std::string_view text(CheckTimeStamp::Result::Token::Signature word);
std::string_view text(CheckTimeStamp::Result::Token::Trust word);
std::string_view text(CheckTimeStamp::Result::Refusal word);
std::string_view text(SaveTimeStampRequest::Answer word);
std::string_view text(DigestStarted::Source word);
std::string_view text(DigestFailed::Reason word);
std::string_view text(FileRefused::Notice word);

}  // namespace parvola::shell::protocol
// clang-format on
