/*
 * Implements ArgumentReader. The constructor rejects non-object arguments up front. Each typed
 * read looks its field up through find, which does nothing once a rejection is already set and
 * otherwise records a missing field. It then checks the JSON type before calling get, so get never
 * sees a mismatched type, and the first fault is the one kept.
 */
#include "shell/session/protocol_reader.hpp"

#include <algorithm>

namespace parvola::shell::protocol {

ArgumentReader::ArgumentReader(const Command& command, const nlohmann::json& arguments)
    : m_command(command), m_arguments(arguments) {
    if (!arguments.is_object()) {
        m_rejection = std::string(command.name) + ": the arguments must be an object";
    }
}

const nlohmann::json* ArgumentReader::find(std::string_view field) {
    // Once any fault is recorded, every later read stops here, which keeps the first fault instead
    // of overwriting it.
    if (m_rejection) return nullptr;
    const auto found = m_arguments.find(field);
    if (found != m_arguments.end()) return &*found;
    m_rejection = std::string(m_command.name) + ": " + std::string(field) + " is missing";
    return nullptr;
}

// This overwrites without checking, but it is only reached after find has succeeded, which means
// no rejection was set.
void ArgumentReader::wrong(std::string_view field, std::string_view expected) {
    m_rejection = std::string(m_command.name) + ": " + std::string(field) + " must be " +
                  std::string(expected);
}

void ArgumentReader::operator()(std::string_view field, bool& out) {
    const auto* value = find(field);
    if (value == nullptr) return;
    if (!value->is_boolean()) return wrong(field, "true or false");
    out = value->get<bool>();
}

void ArgumentReader::operator()(std::string_view field, std::uint64_t& out) {
    const auto* value = find(field);
    if (value == nullptr) return;
    // A negative number or one with a fraction, such as -1 or 2.5, is not unsigned, so it is
    // rejected here.
    if (!value->is_number_unsigned()) return wrong(field, "a whole number from 0");
    out = value->get<std::uint64_t>();
}

void ArgumentReader::operator()(std::string_view field, std::int64_t& out) {
    const auto* value = find(field);
    if (value == nullptr) return;
    // Whole numbers from either the signed or the unsigned range pass this check.
    if (!value->is_number_integer()) return wrong(field, "a whole number");
    out = value->get<std::int64_t>();
}

void ArgumentReader::operator()(std::string_view field, std::string& out) {
    const auto* value = find(field);
    if (value == nullptr) return;
    if (!value->is_string()) return wrong(field, "a string");
    out = value->get<std::string>();
}

void ArgumentReader::operator()(std::string_view field, std::vector<std::string>& out) {
    const auto* value = find(field);
    if (value == nullptr) return;
    // all_of checks every element of the array, so an empty array passes.
    if (!value->is_array() ||
        !std::ranges::all_of(*value, [](const nlohmann::json& each) { return each.is_string(); })) {
        return wrong(field, "a list of strings");
    }
    out = value->get<std::vector<std::string>>();
}

}  // namespace parvola::shell::protocol
