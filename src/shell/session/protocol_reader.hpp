#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/session/page_protocol.hpp"

namespace parvola::shell::protocol {

// Reads a command's arguments field by field into typed members, keeping the first fault as the
// rejection the page gets: it names the command and the field. The generated parse functions
// (protocol_messages.cpp) are its only users.
class ArgumentReader {
public:
    ArgumentReader(const Command& command, const nlohmann::json& arguments);

    void operator()(std::string_view field, bool& out);
    void operator()(std::string_view field, std::uint64_t& out);
    void operator()(std::string_view field, std::int64_t& out);
    void operator()(std::string_view field, std::string& out);
    void operator()(std::string_view field, std::vector<std::string>& out);
    template <class T>
    void operator()(std::string_view field, std::optional<T>& out) {
        if (m_rejection) return;
        const auto found = m_arguments.find(field);
        if (found == m_arguments.end() || found->is_null()) return;
        (*this)(field, out.emplace());
    }

    // The first fault, or nothing when every field read.
    const std::optional<std::string>& rejection() const { return m_rejection; }

private:
    // The field's value; nullptr, noting the fault, when it is missing.
    const nlohmann::json* find(std::string_view field);
    void wrong(std::string_view field, std::string_view expected);

    const Command& m_command;
    const nlohmann::json& m_arguments;
    std::optional<std::string> m_rejection;
};

}  // namespace parvola::shell::protocol
