#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace parvola {

// A compiled pattern deciding which targets may be handed to the system's default handler.
// Compiled once (PCRE2, UTF + UCP, so \w is Unicode); copies share the compiled code.
class OpenScope {
public:
    static std::expected<OpenScope, Error> compile(std::string_view pattern);

    // True when the whole pattern matches at the start of target (invalid UTF-8 never matches).
    bool allows(std::string_view target) const;
    const std::string& pattern() const { return m_pattern; }

private:
    struct Code;
    OpenScope(std::string pattern, std::shared_ptr<const Code> code);

    std::string m_pattern;
    std::shared_ptr<const Code> m_code;
};

inline constexpr std::string_view kOpenScopePattern =
    R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";

}  // namespace parvola
