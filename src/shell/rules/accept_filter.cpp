/*
 * Parses a comma-separated accept list into glob patterns for file extensions and lower-cased MIME
 * types for the file dialog; label joins only the patterns.
 */
#include "shell/rules/accept_filter.hpp"

namespace parvola::shell {

std::string AcceptFilter::label() const {
    std::string text;
    // Patterns "*.png" and "*.jpg" give "*.png, *.jpg"; MIME types never appear in the label.
    for (const auto& pattern : patterns) text += (text.empty() ? "" : ", ") + pattern;
    return text;
}

AcceptFilter parseAccept(std::string_view accept) {
    AcceptFilter filter;
    constexpr std::string_view kSpace = " \t\n\r\f";
    while (!accept.empty()) {
        const auto comma = accept.find(',');
        std::string_view token = accept.substr(0, comma);
        // The last token, with no comma after it, empties the rest.
        accept = comma == std::string_view::npos ? std::string_view() : accept.substr(comma + 1);
        const auto first = token.find_first_not_of(kSpace);
        // Blank tokens, as between the commas of "a,,b", are skipped.
        if (first == std::string_view::npos) continue;
        token = token.substr(first, token.find_last_not_of(kSpace) - first + 1);
        // ".PNG" becomes "*.PNG" with its case kept, and a lone "." is not a pattern.
        if (token.size() > 1 && token.front() == '.') {
            filter.patterns.push_back("*" + std::string(token));
        } else if (token.find('/') != std::string_view::npos) {
            std::string type(token);
            for (auto& c : type) {
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            }
            filter.mimeTypes.push_back(std::move(type));
        }
    }
    return filter;
}

}  // namespace parvola::shell
