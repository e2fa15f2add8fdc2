// Writes everything that follows from the protocol in src/shell/session/page_protocol.hpp: the
// typed C++ messages (src/shell/session/protocol_messages.hpp and .cpp), the page's module
// (page/src/protocol.js) and its reference (docs/protocol.md).
//   protocolgen ROOT          writes each file under the source tree ROOT whose bytes differ
//   protocolgen --check ROOT  exits 1, saying how to mend it, when any file is not what it would
//                             write
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "shell/session/page_protocol.hpp"

namespace {

using namespace parvola::shell::protocol;

// Both paths are woven into every generated file's banner and into the --check message, so whoever
// finds a stale file is told which header to edit and which build target rewrites it.
constexpr std::string_view kSchema = "src/shell/session/page_protocol.hpp";
constexpr std::string_view kRegenerate = "cmake --build build --target page_protocol";

// The generator cannot go on: the schema asks for what it does not write.
[[noreturn]] void unsupported(std::string_view what) {
    // Status 2 marks a schema the generator cannot render, apart from the status 1 that main uses
    // for a stale or unwritable file; outputs earlier in main's list may already have been written
    // when this runs.
    std::cerr << "protocolgen: " << what << " is not supported\n";
    std::exit(2);
}

// Only the first character is raised and the rest is kept, so "digestRun" becomes "DigestRun"; an
// empty name stays empty. Schema keys and field names become C++ type names and JSDoc typedef
// prefixes this way.
std::string capitalised(std::string_view name) {
    std::string text(name);
    if (!text.empty())
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

// "not-a-file" becomes NotAFile.
std::string enumerator(std::string_view word) {
    // Hyphens and spaces both end a word and are dropped, so "read only" becomes ReadOnly; every
    // other character passes through unchanged. cppEnum and the generated text() case labels both
    // spell enumerators through this function, which keeps the two in step.
    std::string text;
    bool upper = true;
    for (const char c : word) {
        if (c == '-' || c == ' ') {
            upper = true;
            continue;
        }
        text += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        upper = false;
    }
    return text;
}

// Each word is wrapped in quote and the words are joined with separator, e.g. {"on", "off"} with
// "'" and " | " gives 'on' | 'off'; an empty span gives an empty string.
std::string quotedWords(std::span<const std::string_view> words, std::string_view quote,
                        std::string_view separator) {
    std::string text;
    for (const auto word : words) {
        if (!text.empty()) text += separator;
        text += std::string(quote) + std::string(word) + std::string(quote);
    }
    return text;
}

std::string fieldNames(std::span<const Field> fields) {
    std::string text = "{";
    for (const auto& field : fields) {
        // A size above 1 means a name already follows the opening brace, so commas fall only
        // between names: fields a and b give "{a, b}", and no fields give "{}".
        if (text.size() > 1) text += ", ";
        text += field.name;
    }
    return text + "}";
}

// Renders an answer or payload for the one-line comment above each generated struct, e.g. a
// nullable object with fields x and y reads "{x, y} | null"; Boolean, Count, Integer and Text
// values stop the generator here.
std::string valueSummary(const Value& value) {
    std::string text;
    switch (value.type) {
        case Type::Null:
            return "null";
        case Type::Object:
            text = fieldNames(value.fields);
            break;
        case Type::Word:
            text = quotedWords(value.words, "\"", " | ");
            break;
        case Type::TextList:
            text = "paths";
            break;
        default:
            unsupported("a plain value as an answer or payload");
    }
    // Null has already returned, so " | null" is added only to the other kinds.
    return value.orNull ? text + " | null" : text;
}

// --- C++ -------------------------------------------------------------------------------------

std::string cppType(const Field& field) {
    // Word and Object fields take the capitalised field name, which is the enum or struct that
    // cppFields declares ahead of the member in the same scope.
    std::string type;
    switch (field.type) {
        case Type::Boolean:
            type = "bool";
            break;
        case Type::Count:
            type = "std::uint64_t";
            break;
        case Type::Integer:
            type = "std::int64_t";
            break;
        case Type::Text:
            type = "std::string";
            break;
        case Type::Word:
            type = capitalised(field.name);
            break;
        case Type::TextList:
            type = "std::vector<std::string>";
            break;
        case Type::Object:
            type = capitalised(field.name);
            break;
        case Type::Null:
            unsupported("a null field");
    }
    // A nullable field wraps whatever type it has, so a nullable Count becomes
    // std::optional<std::uint64_t>.
    return field.orNull ? "std::optional<" + type + ">" : type;
}

// The result is appended right after the member name. Numbers and flags get " = 0" or " = false",
// while optionals, strings, lists, enums and structs get "{}", e.g. "std::string path{};".
std::string initialiser(const Field& field) {
    if (field.orNull) return "{}";
    switch (field.type) {
        case Type::Boolean:
            return " = false";
        case Type::Count:
        case Type::Integer:
            return " = 0";
        default:
            return "{}";
    }
}

// Writes one line, e.g. words {"file", "not-a-file"} named Kind give "enum class Kind { File,
// NotAFile };".
void cppEnum(std::ostream& out, std::string_view indent, const std::string& name,
             std::span<const std::string_view> words) {
    out << indent << "enum class " << name << " { ";
    for (std::size_t i = 0; i < words.size(); ++i) {
        out << (i == 0 ? "" : ", ") << enumerator(words[i]);
    }
    out << " };\n";
}

// Emits a struct body in three passes: enums for word fields, then nested structs for object
// fields, then every member. The order lets each member's type name resolve to a declaration
// written before it.
void cppFields(std::ostream& out, std::string_view indent, std::span<const Field> fields) {
    for (const auto& field : fields) {
        if (field.type == Type::Word) {
            cppEnum(out, indent, capitalised(field.name), field.words);
        }
    }
    // An object field is a struct of its own, declared inside.
    for (const auto& field : fields) {
        if (field.type != Type::Object) continue;
        out << indent << "struct " << capitalised(field.name) << " {\n";
        // The recursion adds four spaces per level and so handles objects inside objects to any
        // depth.
        cppFields(out, std::string(indent) + "    ", field.fields);
        out << indent << "};\n";
    }
    for (const auto& field : fields) {
        out << indent << cppType(field) << " " << field.name << initialiser(field) << ";\n";
    }
}

// Every word enum with its qualified name, for the text() overloads.
struct WordEnum {
    // Qualified the way text() must name it outside the struct, e.g. "Command::Result::Kind".
    std::string type;
    // A span views the schema's word list; the text() bodies write one case per word from it.
    std::span<const std::string_view> words;
};

// Walks commands first and events second, in schema order. cppHeader and cppSource each call it,
// so the declarations and definitions of text() come out in the same order.
std::vector<WordEnum> wordEnums() {
    std::vector<WordEnum> all;
    // A std::function rather than a bare lambda, because the lambda must call itself for nested
    // objects and cannot name its own closure type.
    const std::function<void(const std::string&, std::span<const Field>)> fromFields =
        [&](const std::string& owner, std::span<const Field> fields) {
            for (const auto& field : fields) {
                if (field.type == Type::Word) {
                    all.push_back({owner + "::" + capitalised(field.name), field.words});
                }
                if (field.type == Type::Object) {
                    fromFields(owner + "::" + capitalised(field.name), field.fields);
                }
            }
        };
    for (const Command* command : kCommands) {
        const auto owner = capitalised(command->key);
        // A word answer is the enum that cppHeader names Answer inside the command's struct. An
        // object answer's enums live under Result, matching the struct cppHeader writes.
        if (command->answer.type == Type::Word)
            all.push_back({owner + "::Answer", command->answer.words});
        if (command->answer.type == Type::Object)
            fromFields(owner + "::Result", command->answer.fields);
    }
    // Event enums sit directly in the event struct, because cppHeader writes payload fields
    // straight into it with no Result layer.
    for (const Event* event : kEvents) fromFields(capitalised(event->key), event->payload.fields);
    return all;
}

// The whole header is built as a string so that main can compare it with the file on disk before
// writing anything.
std::string cppHeader() {
    std::ostringstream out;
    out << "#pragma once\n"
           "\n"
           "// clang-format off\n"
           "// Written by tools/protocolgen from "
        << kSchema
        << "; write it anew with\n"
           "// `"
        << kRegenerate
        << "`.\n"
           "\n"
           "#include <cstdint>\n"
           "#include <expected>\n"
           "#include <optional>\n"
           "#include <string>\n"
           "#include <string_view>\n"
           "#include <variant>\n"
           "#include <vector>\n"
           "\n"
           "#include <nlohmann/json.hpp>\n"
           "\n"
           "#include \"shell/session/page_protocol.hpp\"\n"
           "\n"
           "namespace parvola::shell::protocol {\n"
           "\n"
           "// Commands: their arguments, parsed or rejected in one step, and their answers.\n";
    for (const Command* command : kCommands) {
        const auto type = capitalised(command->key);
        // The struct's command member refers to a schema constant named k plus the capitalised
        // key, so the generated header compiles only if the schema's constant names and keys
        // agree.
        out << "\n// " << command->name << " " << fieldNames(command->arguments) << " -> "
            << valueSummary(command->answer) << "\n"
            << "struct " << type << " {\n"
            << "    static constexpr const Command& command = k" << type << ";\n";
        if (command->arguments.empty()) {
            out << "    struct Arguments {};\n";
        } else {
            out << "    struct Arguments {\n";
            // Arguments become plain members that ArgumentReader fills, so words and objects are
            // refused before any argument field is written.
            for (const auto& field : command->arguments) {
                if (field.type == Type::Word) unsupported("a word argument");
                if (field.type == Type::Object) unsupported("an object argument");
            }
            cppFields(out, "        ", command->arguments);
            out << "    };\n";
        }
        // Only null, word and object answers have a C++ form; any other kind stops the generator.
        switch (command->answer.type) {
            case Type::Null:
                out << "    using Answer = std::monostate;\n";
                break;
            case Type::Word:
                // The enum has no null state, so a nullable word answer has no Answer type to
                // take.
                if (command->answer.orNull) unsupported("a word answer or null");
                cppEnum(out, "    ", "Answer", command->answer.words);
                break;
            case Type::Object:
                // An object answer is always declared as Result, and Answer is either Result or an
                // optional of it. wordEnums relies on this when it looks under Result, and
                // cppSource when it uses "->" for a nullable answer.
                out << "    struct Result {\n";
                cppFields(out, "        ", command->answer.fields);
                out << "    };\n"
                    << (command->answer.orNull ? "    using Answer = std::optional<Result>;\n"
                                               : "    using Answer = Result;\n");
                break;
            default:
                unsupported("this kind of answer");
        }
        // parse yields either the filled Arguments or a rejection text; toJson turns the typed
        // answer back into the JSON sent to the page.
        out << "\n"
               "    static std::expected<Arguments, std::string> parse(const nlohmann::json& "
               "arguments);\n"
               "    static nlohmann::json toJson(const Answer& answer);\n"
               "};\n";
    }
    out << "\n// Events: one builder each, whose payload() is what the page's listeners get.\n";
    for (const Event* event : kEvents) {
        const auto type = capitalised(event->key);
        // Payload fields become members of the event struct itself, so a caller fills in the
        // builder and then calls payload().
        out << "\n// " << event->name << ": " << valueSummary(event->payload) << "\n"
            << "struct " << type << " {\n"
            << "    static constexpr const Event& event = k" << type << ";\n";
        switch (event->payload.type) {
            case Type::Null:
                break;
            case Type::Object:
                cppFields(out, "    ", event->payload.fields);
                break;
            case Type::TextList:
                // The member name paths is fixed, and cppSource's payload() returns it under that
                // same name.
                out << "    std::vector<std::string> paths;\n";
                break;
            default:
                unsupported("this kind of payload");
        }
        out << "\n    nlohmann::json payload() const;\n"
               "};\n";
    }
    out << "\n// The text each word travels as.\n";
    // One text() is declared per word enum anywhere in the protocol, so the generated toJson and
    // payload() bodies can call it on any word member.
    for (const auto& word : wordEnums()) {
        out << "std::string_view text(" << word.type << " word);\n";
    }
    out << "\n}  // namespace parvola::shell::protocol\n"
           "// clang-format on\n";
    return out.str();
}

// Declared ahead because this function and toJsonExpression call each other for objects nested in
// objects.
std::string objectExpression(std::span<const Field> fields, const std::string& prefix);

// The JSON expression of a struct member.
std::string toJsonExpression(const Field& field, const std::string& member) {
    // A nullable member is reached through "*". For example, member "answer.size" gives
    // "answer.size ? nlohmann::json(*answer.size) : nlohmann::json(nullptr)", so an empty optional
    // becomes JSON null.
    const std::string value = field.orNull ? "*" + member : member;
    std::string json = value;
    // A word travels as its text() string, not as its enumerator's value.
    if (field.type == Type::Word) json = "text(" + value + ")";
    if (field.type == Type::Object) {
        // A nested object is written inline from its own members. When it is optional, those
        // members are reached through "->", guarded by the test wrapped around it below.
        json = objectExpression(field.fields, field.orNull ? member + "->" : member + ".");
    }
    if (!field.orNull) return json;
    return member + " ? nlohmann::json(" + json + ") : nlohmann::json(nullptr)";
}

// A nested object's fields as one JSON expression.
std::string objectExpression(std::span<const Field> fields, const std::string& prefix) {
    // For prefix "pos." this yields nlohmann::json{{"x", pos.x}, {"y", pos.y}}, and an empty field
    // list gives "nlohmann::json{}".
    std::string text = "nlohmann::json{";
    for (const auto& field : fields) {
        // The buffer ends in '{' only before the first pair, since every pair closes with '}', so
        // commas fall between pairs only.
        if (text.back() != '{') text += ", ";
        text += "{\"" + std::string(field.name) + "\", " +
                toJsonExpression(field, prefix + std::string(field.name)) + "}";
    }
    return text + "}";
}

// Writes a whole return statement, one pair per line, into a generated function body. prefix is
// how that body names the struct: "answer.", "answer->", or "" inside an event's payload().
void cppObject(std::ostream& out, std::string_view indent, std::span<const Field> fields,
               const std::string& prefix) {
    out << indent << "return {\n";
    for (const auto& field : fields) {
        out << indent << "    {\"" << field.name << "\", "
            << toJsonExpression(field, prefix + std::string(field.name)) << "},\n";
    }
    out << indent << "};\n";
}

// Defines what cppHeader declares. main generates the header first, and cppHeader refuses every
// answer kind other than null, word or object and every payload kind other than null, object or
// text list. So the default branches here meet only objects.
std::string cppSource() {
    std::ostringstream out;
    out << "// clang-format off\n"
           "// Written by tools/protocolgen from "
        << kSchema
        << "; write it anew with\n"
           "// `"
        << kRegenerate
        << "`.\n"
           "#include \"shell/session/protocol_messages.hpp\"\n"
           "\n"
           "#include \"shell/session/protocol_reader.hpp\"\n"
           "\n"
           "namespace parvola::shell::protocol {\n";
    for (const Command* command : kCommands) {
        const auto type = capitalised(command->key);
        out << "\n"
            << "std::expected<" << type << "::Arguments, std::string> " << type
            << "::parse(const nlohmann::json& arguments) {\n"
            << "    ArgumentReader read(command, arguments);\n"
            << "    Arguments parsed;\n";
        // Each argument goes to the reader with its schema name and the typed member it fills, so
        // the member's C++ type decides what the reader accepts.
        for (const auto& field : command->arguments) {
            out << "    read(\"" << field.name << "\", parsed." << field.name << ");\n";
        }
        // When the reader has recorded a rejection, the parsed values are dropped and only the
        // text is returned. For a null answer the toJson parameter is left unnamed because that
        // body never uses it.
        out << "    if (read.rejection()) return std::unexpected(*read.rejection());\n"
               "    return parsed;\n"
               "}\n"
               "\n"
            << "nlohmann::json " << type << "::toJson(const Answer&"
            << (command->answer.type == Type::Null ? "" : " answer") << ") {\n";
        switch (command->answer.type) {
            case Type::Null:
                out << "    return nullptr;\n";
                break;
            case Type::Word:
                out << "    return text(answer);\n";
                break;
            default:
                // A missing nullable answer returns null first, so cppObject's "answer->" accesses
                // run only on a present Result.
                if (command->answer.orNull) {
                    out << "    if (!answer) return nullptr;\n";
                    cppObject(out, "    ", command->answer.fields, "answer->");
                } else {
                    cppObject(out, "    ", command->answer.fields, "answer.");
                }
        }
        out << "}\n";
    }
    for (const Event* event : kEvents) {
        const auto type = capitalised(event->key);
        out << "\nnlohmann::json " << type << "::payload() const {\n";
        switch (event->payload.type) {
            case Type::Null:
                out << "    return nullptr;\n";
                break;
            case Type::TextList:
                // nlohmann::json converts the vector of strings into a JSON array.
                out << "    return paths;\n";
                break;
            default:
                // Fields are named bare, since payload() is a member function and the payload
                // fields are members of the event struct.
                cppObject(out, "    ", event->payload.fields, "");
        }
        out << "}\n";
    }
    for (const auto& word : wordEnums()) {
        out << "\nstd::string_view text(" << word.type << " word) {\n"
            << "    switch (word) {\n";
        // Case labels use the same enumerator() spelling as cppEnum, and each case returns the
        // schema word unchanged, e.g. NotAFile returns "not-a-file".
        for (const auto each : word.words) {
            out << "        case " << word.type << "::" << enumerator(each) << ":\n"
                << "            return \"" << each << "\";\n";
        }
        // The switch has a case for every listed word, so the trailing return is reached only by a
        // value outside the enum's list.
        out << "    }\n"
               "    return {};\n"
               "}\n";
    }
    out << "\n}  // namespace parvola::shell::protocol\n"
           "// clang-format on\n";
    return out.str();
}

// --- the page's module -----------------------------------------------------------------------

std::string jsType(Type type, std::span<const std::string_view> words) {
    // A word becomes a union of single-quoted literals, e.g. 'file' | 'dir'. An object falls
    // through to the generic "object", since the callers choose the named typedefs for objects.
    switch (type) {
        case Type::Null:
            return "null";
        case Type::Boolean:
            return "boolean";
        case Type::Count:
        case Type::Integer:
            return "number";
        case Type::Text:
            return "string";
        case Type::Word:
            return quotedWords(words, "'", " | ");
        case Type::TextList:
            return "string[]";
        case Type::Object:
            break;
    }
    return "object";
}

// An object field's type is named after its owner's and its own name.
std::string jsFieldType(const Field& field, const std::string& owner) {
    // The name joins the owner's typedef name and the field's name, e.g. field "range" in
    // CommandResult becomes CommandResultRange, which is the name jsObject gives the nested
    // typedef.
    const auto type = field.type == Type::Object ? owner + capitalised(field.name)
                                                 : jsType(field.type, field.words);
    // The parentheses keep a union of words grouped apart from the added null.
    return field.orNull ? "(" + type + " | null)" : type;
}

// Nested objects are written depth first, before the typedef that refers to them, each under its
// concatenated name; every property line ends with the schema's meaning text.
void jsObject(std::ostream& out, const std::string& name, std::span<const Field> fields) {
    for (const auto& field : fields) {
        if (field.type == Type::Object) jsObject(out, name + capitalised(field.name), field.fields);
    }
    out << "/**\n * @typedef {object} " << name << "\n";
    for (const auto& field : fields) {
        out << " * @property {" << jsFieldType(field, name) << "} " << field.name << " "
            << field.meaning << "\n";
    }
    out << " */\n";
}

// Declares name as the JSDoc type of value.
void jsValue(std::ostream& out, const std::string& name, const Value& value,
             const std::string& objectName = {}) {
    // A nullable object needs two typedefs: the object under objectName, and under name a union of
    // it with null. A non-null object takes name directly, so for commands either CommandAnswer is
    // the object or CommandAnswer is CommandResult | null.
    if (value.type == Type::Object) {
        const auto object = value.orNull ? objectName : name;
        jsObject(out, object, value.fields);
        if (value.orNull) out << "/** @typedef {" << object << " | null} " << name << " */\n";
        return;
    }
    const auto type = jsType(value.type, value.words);
    out << "/** @typedef {" << (value.orNull ? type + " | null" : type) << "} " << name << " */\n";
}

std::string jsModule() {
    std::ostringstream out;
    out << "// What the page and the host say to each other, written by tools/protocolgen from\n"
           "// "
        << kSchema << " (`" << kRegenerate
        << "`). A test fails when\n"
           "// the two differ: change the header, then write this file anew.\n"
           "\n";
    // The typedefs come first, each command's Arguments then its Answer and then each event's
    // Payload, so the frozen maps below can name them in their comments.
    for (const Command* command : kCommands) {
        const auto type = capitalised(command->key);
        jsObject(out, type + "Arguments", command->arguments);
        jsValue(out, type + "Answer", command->answer, type + "Result");
    }
    for (const Event* event : kEvents)
        jsValue(out, capitalised(event->key) + "Payload", event->payload);
    out << "\n/** Commands, page to host: `window.__PARVOLA__.invoke(name, arguments)`. */\n"
           "export const commands = Object.freeze({\n";
    for (const Command* command : kCommands) {
        const auto type = capitalised(command->key);
        // The comment names the command's two typedefs, and the property maps the schema key to
        // the name sent over the wire.
        out << "  // " << type << "Arguments → " << type << "Answer\n"
            << "  " << command->key << ": '" << command->name << "',\n";
    }
    out << "})\n"
           "\n"
           "/** Events, host to page: `window.__PARVOLA__.listen(name, handler)`; the handler gets "
           "`{ payload }`. */\n"
           "export const events = Object.freeze({\n";
    // Each event's schema "when" text becomes the comment on its entry.
    for (const Event* event : kEvents) {
        out << "  // " << capitalised(event->key) << "Payload: " << event->when << "\n"
            << "  " << event->key << ": '" << event->name << "',\n";
    }
    out << "})\n";
    return out.str();
}

// --- the reference ---------------------------------------------------------------------------

std::string mdFields(std::span<const Field> fields);

// Gives plain-language types for the table cells; an object names only its fields here, and
// mdFields lists those fields themselves.
std::string mdType(const Field& field) {
    std::string type;
    switch (field.type) {
        case Type::Boolean:
            type = "true or false";
            break;
        case Type::Count:
            type = "whole number from 0";
            break;
        case Type::Integer:
            type = "whole number";
            break;
        case Type::Text:
            type = "string";
            break;
        case Type::Word:
            type = "one of `" + quotedWords(field.words, "\"", "`, `") + "`";
            break;
        case Type::TextList:
            type = "list of strings";
            break;
        case Type::Object:
            type = "object of " + fieldNames(field.fields);
            break;
        // Only Null reaches this branch.
        default:
            type = "null";
    }
    return field.orNull ? type + ", or null" : type;
}

std::string mdFields(std::span<const Field> fields) {
    // A command without arguments shows "none" rather than an empty cell.
    if (fields.empty()) return "none";
    std::string text;
    for (const auto& field : fields) {
        // A Markdown table cell holds one line, so fields are separated with <br> rather than line
        // breaks.
        if (!text.empty()) text += "<br>";
        text += "`" + std::string(field.name) + "` (" + mdType(field) +
                "): " + std::string(field.meaning);
        if (field.type == Type::Object) {
            // Its own fields follow it, each named under it.
            for (const auto& inner : field.fields) {
                // The inner fields are listed one level down under dotted names, like
                // "range.start"; an object among them appears only through its mdType summary.
                text += "<br>`" + std::string(field.name) + "." + std::string(inner.name) + "` (" +
                        mdType(inner) + "): " + std::string(inner.meaning);
            }
        }
    }
    return text;
}

// Unlike valueSummary, this lists an object field by field with each field's meaning.
std::string mdValue(const Value& value) {
    std::string text;
    switch (value.type) {
        case Type::Null:
            return "`null`";
        case Type::Object:
            text = mdFields(value.fields);
            break;
        case Type::Word:
            text = "`" + quotedWords(value.words, "\"", "`, `") + "`";
            break;
        case Type::TextList:
            text = "list of paths";
            break;
        default:
            unsupported("this kind of value");
    }
    return value.orNull ? text + "<br>or `null`" : text;
}

// The prose is fixed text. Only the two tables come from the schema, with one row per command and
// one per event in schema order.
std::string markdown() {
    std::ostringstream out;
    out << "# The page protocol\n"
           "\n"
           "<!-- Written by tools/protocolgen from "
        << kSchema << "; write it anew with `" << kRegenerate
        << "`. -->\n"
           "\n"
           "Every command and event the page and the host exchange, written once in `"
        << kSchema
        << "` with the\n"
           "type of every field. From there `tools/protocolgen` writes the host's typed messages\n"
           "(`src/shell/session/protocol_messages.hpp`: argument and answer structs, one parse of "
           "the "
           "arguments,\n"
           "the event builders), the page's names and JSDoc types (`page/src/protocol.js`) and "
           "this page; a\n"
           "test fails when any of them differs.\n"
           "\n"
           "## Commands, page to host\n"
           "\n"
           "`window.__PARVOLA__.invoke(name, arguments)`, with the run's key, from the app "
           "origin's top frame\n"
           "only; each call is answered once. The arguments are an object; a call whose "
           "arguments are not\n"
           "one, lack a field or hold a field of another type is rejected with a text that names "
           "the command\n"
           "and the field (`__cancelDigest: run must be a whole number from 0`). Fields not "
           "listed are\n"
           "ignored. Names without the leading `__` go to the program's command handler.\n"
           "\n"
           "| command | arguments | answer | what the host does |\n"
           "|---|---|---|---|\n";
    for (const Command* command : kCommands) {
        out << "| `" << command->name << "` | " << mdFields(command->arguments) << " | "
            << mdValue(command->answer) << " | " << command->does << " |\n";
    }
    out << "\n"
           "## Events, host to page\n"
           "\n"
           "`window.__PARVOLA__.listen(name, handler)`; the handler gets `{ payload }`. Every "
           "digest event\n"
           "carries its run's number, and only the current run's events are delivered.\n"
           "\n"
           "| event | payload | when |\n"
           "|---|---|---|\n";
    for (const Event* event : kEvents) {
        out << "| `" << event->name << "` | " << mdValue(event->payload) << " | " << event->when
            << " |\n";
    }
    return out.str();
}

// --- files -----------------------------------------------------------------------------------

struct Output {
    // Relative to ROOT, and joined to it with "/" in main.
    std::string_view path;  // under the source tree
    // main calls this generator once, when that output's turn comes in the loop.
    std::function<std::string()> text;
};

std::string readFile(const std::string& path) {
    // Binary mode keeps line endings as stored, so the comparison is byte for byte. A missing or
    // unreadable file reads as empty and so differs from any nonempty text.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
    // "--check" is recognised only as the first of exactly two arguments; any other count of
    // arguments is a usage error with status 2.
    const bool check = argc == 3 && std::string_view(argv[1]) == "--check";
    if (argc != 2 && !check) {
        std::cerr << "usage: protocolgen [--check] SOURCE_DIR\n";
        return 2;
    }
    // In either form, ROOT is the last argument.
    const std::string root = argv[argc - 1];
    // The outputs are generated in this order, and a schema the generator refuses stops the run at
    // the first output that meets it.
    const Output outputs[] = {
        {"src/shell/session/protocol_messages.hpp", cppHeader},
        {"src/shell/session/protocol_messages.cpp", cppSource},
        {"page/src/protocol.js", jsModule},
        {"docs/protocol.md", markdown},
    };
    int status = 0;
    for (const auto& output : outputs) {
        const std::string path = root + "/" + std::string(output.path);
        const std::string text = output.text();
        // A file that already matches is never opened for writing, so it is left as it is.
        if (readFile(path) == text) continue;
        // In check mode nothing is written. Each differing file is reported with its full expected
        // text, and the loop goes on so that every stale file is named in one run.
        if (check) {
            std::cerr << output.path << " differs from " << kSchema << "; write it anew with\n"
                      << "  " << kRegenerate << "\n"
                      << "It should read:\n"
                      << text;
            status = 1;
            continue;
        }
        // Truncation replaces the whole file, and binary mode writes newlines exactly as the
        // string holds them, matching what readFile compares against.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
        // The flush brings out open or write failures; such a failure marks the run as failed but
        // does not stop the remaining outputs.
        if (!out.flush()) {
            std::cerr << "protocolgen: cannot write " << path << "\n";
            status = 1;
        }
    }
    // The status is 0 when every file matched or was written, and 1 if any file was stale or could
    // not be written.
    return status;
}
