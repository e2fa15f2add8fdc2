#include "core/open_scope.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <utility>

namespace parvola {
namespace {

// An empty view may carry a null pointer, which older PCRE2 releases refuse even for length 0.
PCRE2_SPTR subjectPointer(std::string_view text) {
    return reinterpret_cast<PCRE2_SPTR>(text.empty() ? "" : text.data());
}

}  // namespace

struct OpenScope::Code {
    pcre2_code* code = nullptr;

    explicit Code(pcre2_code* compiled) : code(compiled) {}
    Code(const Code&) = delete;
    Code& operator=(const Code&) = delete;
    ~Code() { pcre2_code_free(code); }
};

OpenScope::OpenScope(std::string pattern, std::shared_ptr<const Code> code)
    : m_pattern(std::move(pattern)), m_code(std::move(code)) {}

std::expected<OpenScope, Error> OpenScope::compile(std::string_view pattern) {
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    pcre2_code* compiled = pcre2_compile(subjectPointer(pattern), pattern.size(),
                                         PCRE2_UTF | PCRE2_UCP, &errorCode, &errorOffset, nullptr);
    if (compiled == nullptr) {
        PCRE2_UCHAR buffer[256];
        int length = pcre2_get_error_message(errorCode, buffer, sizeof buffer);
        std::string message = "invalid open scope pattern at offset " + std::to_string(errorOffset);
        if (length > 0) {
            message += ": ";
            message.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
        }
        return std::unexpected(Error{std::move(message)});
    }
    return OpenScope(std::string(pattern), std::make_shared<const Code>(compiled));
}

bool OpenScope::allows(std::string_view target) const {
    // A moved-from scope has no code and allows nothing.
    if (!m_code) {
        return false;
    }
    // Match data is per call so one compiled pattern can serve any thread.
    pcre2_match_data* matchData = pcre2_match_data_create_from_pattern(m_code->code, nullptr);
    if (matchData == nullptr) {
        return false;
    }
    // PCRE2 checks the subject's UTF-8 first and reports invalid text as an error, never a match.
    int result = pcre2_match(m_code->code, subjectPointer(target), target.size(), 0, PCRE2_ANCHORED,
                             matchData, nullptr);
    pcre2_match_data_free(matchData);
    return result > 0;
}

}  // namespace parvola
