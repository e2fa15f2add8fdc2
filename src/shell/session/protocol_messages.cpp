// clang-format off
// Written by tools/protocolgen from src/shell/session/page_protocol.hpp; write it anew with
// `cmake --build build --target page_protocol`.
#include "shell/session/protocol_messages.hpp"

#include "shell/session/protocol_reader.hpp"

namespace parvola::shell::protocol {

// Every parse works the same way. It reads each field in declaration order and checks for a
// rejection only once at the end. After one read fails, later reads do nothing, because find
// returns nullptr once a rejection is set, so the first fault is what the page gets. For example,
// {"url": 5} is rejected as "<command name>: url must be a string", and a non-object such as [] is
// rejected by the reader's constructor before any field is read.
std::expected<Initialized::Arguments, std::string> Initialized::parse(const nlohmann::json& arguments) {
    ArgumentReader read(command, arguments);
    Arguments parsed;
    read("url", parsed.url);
    // parsed is returned only when no field failed, so a half-filled Arguments never reaches the
    // caller.
    if (read.rejection()) return std::unexpected(*read.rejection());
    return parsed;
}

// Every command whose Answer is std::monostate answers the page with JSON null.
nlohmann::json Initialized::toJson(const Answer&) {
    return nullptr;
}

std::expected<Open::Arguments, std::string> Open::parse(const nlohmann::json& arguments) {
    ArgumentReader read(command, arguments);
    Arguments parsed;
    read("url", parsed.url);
    if (read.rejection()) return std::unexpected(*read.rejection());
    return parsed;
}

nlohmann::json Open::toJson(const Answer&) {
    return nullptr;
}

// Drag has no fields, but parse still fails on non-object arguments because the reader's
// constructor records that fault. Extra keys are ignored, since the reader only looks up the
// fields it is asked for.
std::expected<Drag::Arguments, std::string> Drag::parse(const nlohmann::json& arguments) {
    ArgumentReader read(command, arguments);
    Arguments parsed;
    if (read.rejection()) return std::unexpected(*read.rejection());
    return parsed;
}

nlohmann::json Drag::toJson(const Answer&) {
    return nullptr;
}

std::expected<DropFiles::Arguments, std::string> DropFiles::parse(const nlohmann::json& arguments) {
    ArgumentReader read(command, arguments);
    Arguments parsed;
    if (read.rejection()) return std::unexpected(*read.rejection());
    return parsed;
}

nlohmann::json DropFiles::toJson(const Answer&) {
    return nullptr;
}

std::expected<ChooseFile::Arguments, std::string> ChooseFile::parse(const nlohmann::json& arguments) {
    ArgumentReader read(command, arguments);
    Arguments parsed;
    read("accept", parsed.accept);
    if (read.rejection()) return std::unexpected(*read.rejection());
    return parsed;
}

// An empty optional travels as null; a Result travels as the object {"run": ..., "name": ...}.
nlohmann::json ChooseFile::toJson(const Answer& answer) {
    if (!answer) return nullptr;
    return {
        {"run", answer->run},
        {"name", answer->name},
    };
}

std::expected<SetGate::Arguments, std::string> SetGate::parse(const nlohmann::json& arguments) {
    ArgumentReader read(command, arguments);
    Arguments parsed;
    // agreed and extensions must be present. sm3 is a std::optional<bool>, so the reader's
    // template overload leaves it empty when the key is missing or null.
    read("agreed", parsed.agreed);
    // Every element must be a string; an empty array passes and gives an empty vector.
    read("extensions", parsed.extensions);
    read("sm3", parsed.sm3);
    if (read.rejection()) return std::unexpected(*read.rejection());
    return parsed;
}

nlohmann::json SetGate::toJson(const Answer&) {
    return nullptr;
}

std::expected<CancelDigest::Arguments, std::string> CancelDigest::parse(const nlohmann::json& arguments) {
    ArgumentReader read(command, arguments);
    Arguments parsed;
    read("run", parsed.run);
    if (read.rejection()) return std::unexpected(*read.rejection());
    return parsed;
}

nlohmann::json CancelDigest::toJson(const Answer&) {
    return nullptr;
}

std::expected<TakeStartupFile::Arguments, std::string> TakeStartupFile::parse(const nlohmann::json& arguments) {
    ArgumentReader read(command, arguments);
    Arguments parsed;
    if (read.rejection()) return std::unexpected(*read.rejection());
    return parsed;
}

// Same shape as ChooseFile: null when empty, otherwise an object with run and name.
nlohmann::json TakeStartupFile::toJson(const Answer& answer) {
    if (!answer) return nullptr;
    return {
        {"run", answer->run},
        {"name", answer->name},
    };
}

std::expected<StartupFileName::Arguments, std::string> StartupFileName::parse(const nlohmann::json& arguments) {
    ArgumentReader read(command, arguments);
    Arguments parsed;
    if (read.rejection()) return std::unexpected(*read.rejection());
    return parsed;
}

// Null when empty, otherwise {"name": ...}.
nlohmann::json StartupFileName::toJson(const Answer& answer) {
    if (!answer) return nullptr;
    return {
        {"name", answer->name},
    };
}

std::expected<CheckFile::Arguments, std::string> CheckFile::parse(const nlohmann::json& arguments) {
    ArgumentReader read(command, arguments);
    Arguments parsed;
    read("run", parsed.run);
    if (read.rejection()) return std::unexpected(*read.rejection());
    return parsed;
}

// An enum answer travels as the bare JSON string from its text overload, for example "no-answer".
nlohmann::json CheckFile::toJson(const Answer& answer) {
    return text(answer);
}

std::expected<SaveRecord::Arguments, std::string> SaveRecord::parse(const nlohmann::json& arguments) {
    ArgumentReader read(command, arguments);
    Arguments parsed;
    read("text", parsed.text);
    read("name", parsed.name);
    read("run", parsed.run);
    if (read.rejection()) return std::unexpected(*read.rejection());
    return parsed;
}

nlohmann::json SaveRecord::toJson(const Answer& answer) {
    return text(answer);
}

std::expected<Announce::Arguments, std::string> Announce::parse(const nlohmann::json& arguments) {
    ArgumentReader read(command, arguments);
    Arguments parsed;
    read("text", parsed.text);
    if (read.rejection()) return std::unexpected(*read.rejection());
    return parsed;
}

nlohmann::json Announce::toJson(const Answer&) {
    return nullptr;
}

std::expected<CheckTimeStamp::Arguments, std::string> CheckTimeStamp::parse(const nlohmann::json& arguments) {
    ArgumentReader read(command, arguments);
    Arguments parsed;
    read("run", parsed.run);
    if (read.rejection()) return std::unexpected(*read.rejection());
    return parsed;
}

// All three keys are always sent. When token or refusal is empty it becomes null rather than being
// left out, so the page can read each key without testing for it. Token's nested enums are turned
// into their words through text, and its strings and booleans are copied as they are.
nlohmann::json CheckTimeStamp::toJson(const Answer& answer) {
    return {
        {"outcome", text(answer.outcome)},
        {"token", answer.token ? nlohmann::json(nlohmann::json{{"imprint", text(answer.token->imprint)}, {"signature", text(answer.token->signature)}, {"timeStampingUsage", answer.token->timeStampingUsage}, {"trust", text(answer.token->trust)}, {"algorithm", answer.token->algorithm}, {"tsa", answer.token->tsa}, {"tsaFromCertificate", answer.token->tsaFromCertificate}, {"timeLocal", answer.token->timeLocal}, {"timeUtc", answer.token->timeUtc}, {"serial", answer.token->serial}, {"policy", answer.token->policy}, {"signatureDetail", answer.token->signatureDetail}, {"trustDetail", answer.token->trustDetail}}) : nlohmann::json(nullptr)},
        {"refusal", answer.refusal ? nlohmann::json(text(*answer.refusal)) : nlohmann::json(nullptr)},
    };
}

std::expected<SaveTimeStampRequest::Arguments, std::string> SaveTimeStampRequest::parse(const nlohmann::json& arguments) {
    ArgumentReader read(command, arguments);
    Arguments parsed;
    read("run", parsed.run);
    read("algorithm", parsed.algorithm);
    read("name", parsed.name);
    if (read.rejection()) return std::unexpected(*read.rejection());
    return parsed;
}

nlohmann::json SaveTimeStampRequest::toJson(const Answer& answer) {
    return text(answer);
}

// Event payloads are built from the struct's own fields; the source enum goes out as "chooser" or
// "drop".
nlohmann::json DigestStarted::payload() const {
    return {
        {"run", run},
        {"source", text(source)},
        {"name", name},
        {"size", size},
        {"modified", modified},
    };
}

nlohmann::json DigestProgress::payload() const {
    return {
        {"run", run},
        {"done", done},
        {"total", total},
        {"elapsed", elapsed},
    };
}

// sm3 is sent as null when absent, so the key is always present.
nlohmann::json DigestFinished::payload() const {
    return {
        {"run", run},
        {"digest", digest},
        {"sm3", sm3 ? nlohmann::json(*sm3) : nlohmann::json(nullptr)},
    };
}

// The reason goes out as its word, for example "not-a-file".
nlohmann::json DigestFailed::payload() const {
    return {
        {"run", run},
        {"reason", text(reason)},
    };
}

nlohmann::json FileDropChoice::payload() const {
    return {
        {"run", run},
        {"name", name},
    };
}

nlohmann::json FileRefused::payload() const {
    // The name key is always present, holding null when there is no name.
    return {
        {"notice", text(notice)},
        {"name", name ? nlohmann::json(*name) : nlohmann::json(nullptr)},
    };
}

// The payload is the paths vector itself, a bare JSON array of strings, not an object holding it.
nlohmann::json FileDropHover::payload() const {
    return paths;
}

nlohmann::json FileDrop::payload() const {
    return paths;
}

// Events with no fields send a null payload.
nlohmann::json FileDropCancelled::payload() const {
    return nullptr;
}

nlohmann::json FocusReturned::payload() const {
    return nullptr;
}

// Each text overload maps an enumerator to its wire word. The final return {} is reached only for
// a value that matches no enumerator, such as one produced by a cast, and gives an empty view.
std::string_view text(CheckFile::Answer word) {
    switch (word) {
        case CheckFile::Answer::Same:
            return "same";
        case CheckFile::Answer::Changed:
            return "changed";
        case CheckFile::Answer::Gone:
            return "gone";
        case CheckFile::Answer::NoAnswer:
            return "no-answer";
    }
    return {};
}

std::string_view text(SaveRecord::Answer word) {
    switch (word) {
        case SaveRecord::Answer::Saved:
            return "saved";
        case SaveRecord::Answer::Cancelled:
            return "cancelled";
        case SaveRecord::Answer::Changed:
            return "changed";
        case SaveRecord::Answer::Failed:
            return "failed";
    }
    return {};
}

// Multi-word enumerators travel hyphenated and in lower case, for example NotTimeStamp becomes
// "not-time-stamp".
std::string_view text(CheckTimeStamp::Result::Outcome word) {
    switch (word) {
        case CheckTimeStamp::Result::Outcome::Checked:
            return "checked";
        case CheckTimeStamp::Result::Outcome::Refused:
            return "refused";
        case CheckTimeStamp::Result::Outcome::Cancelled:
            return "cancelled";
        case CheckTimeStamp::Result::Outcome::Changed:
            return "changed";
        case CheckTimeStamp::Result::Outcome::Failed:
            return "failed";
    }
    return {};
}

std::string_view text(CheckTimeStamp::Result::Token::Imprint word) {
    switch (word) {
        case CheckTimeStamp::Result::Token::Imprint::Matches:
            return "matches";
        case CheckTimeStamp::Result::Token::Imprint::Differs:
            return "differs";
        case CheckTimeStamp::Result::Token::Imprint::NotComputed:
            return "not-computed";
        case CheckTimeStamp::Result::Token::Imprint::Unsupported:
            return "unsupported";
    }
    return {};
}

std::string_view text(CheckTimeStamp::Result::Token::Signature word) {
    switch (word) {
        case CheckTimeStamp::Result::Token::Signature::Valid:
            return "valid";
        case CheckTimeStamp::Result::Token::Signature::Invalid:
            return "invalid";
        case CheckTimeStamp::Result::Token::Signature::NoSignerCertificate:
            return "no-signer-certificate";
        case CheckTimeStamp::Result::Token::Signature::NotBound:
            return "not-bound";
    }
    return {};
}

std::string_view text(CheckTimeStamp::Result::Token::Trust word) {
    switch (word) {
        case CheckTimeStamp::Result::Token::Trust::Trusted:
            return "trusted";
        case CheckTimeStamp::Result::Token::Trust::Untrusted:
            return "untrusted";
    }
    return {};
}

std::string_view text(CheckTimeStamp::Result::Refusal word) {
    switch (word) {
        case CheckTimeStamp::Result::Refusal::Unreadable:
            return "unreadable";
        case CheckTimeStamp::Result::Refusal::TooLarge:
            return "too-large";
        case CheckTimeStamp::Result::Refusal::NotTimeStamp:
            return "not-time-stamp";
        case CheckTimeStamp::Result::Refusal::Rejected:
            return "rejected";
    }
    return {};
}

std::string_view text(SaveTimeStampRequest::Answer word) {
    switch (word) {
        case SaveTimeStampRequest::Answer::Saved:
            return "saved";
        case SaveTimeStampRequest::Answer::Cancelled:
            return "cancelled";
        case SaveTimeStampRequest::Answer::Changed:
            return "changed";
        case SaveTimeStampRequest::Answer::Failed:
            return "failed";
    }
    return {};
}

std::string_view text(DigestStarted::Source word) {
    switch (word) {
        case DigestStarted::Source::Chooser:
            return "chooser";
        case DigestStarted::Source::Drop:
            return "drop";
    }
    return {};
}

// These words are what a digest-failed payload's reason key holds.
std::string_view text(DigestFailed::Reason word) {
    switch (word) {
        case DigestFailed::Reason::Missing:
            return "missing";
        case DigestFailed::Reason::NotAFile:
            return "not-a-file";
        case DigestFailed::Reason::Unreadable:
            return "unreadable";
        case DigestFailed::Reason::Changed:
            return "changed";
        case DigestFailed::Reason::Superseded:
            return "superseded";
    }
    return {};
}

// These words are what a file-refused payload's notice key holds.
std::string_view text(FileRefused::Notice word) {
    switch (word) {
        case FileRefused::Notice::Agreement:
            return "agreement";
        case FileRefused::Notice::Type:
            return "type";
        case FileRefused::Notice::OneFile:
            return "one-file";
        case FileRefused::Notice::Name:
            return "name";
    }
    return {};
}

}  // namespace parvola::shell::protocol
// clang-format on
