/*
 * Compact JSON dump, escaping non-ASCII and replacing bad UTF-8 instead of throwing.
 */
#include "shell/session/script_literal.hpp"

namespace parvola::shell {

std::string toScriptLiteral(const nlohmann::json& value) {
    return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

}  // namespace parvola::shell
