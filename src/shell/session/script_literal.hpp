#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace parvola::shell {

// The JSON text of value as a JavaScript literal: ASCII only (so U+2028 and U+2029 cannot end a
// line) with invalid UTF-8 replaced.
std::string toScriptLiteral(const nlohmann::json& value);

}  // namespace parvola::shell
