/*
 * Judges from file names alone whether files handed to the host may start a run. judgeHandOver
 * checks count, agreement, the name's encoding through nameIsText and the extension through
 * handOverName and extensionOf, in that order. Each hand-over therefore gets the first notice that
 * applies.
 */
#include "shell/rules/hand_over_rule.hpp"

#include <algorithm>

namespace parvola::shell {
namespace {

// Strict UTF-8: no overlong form, no surrogate, nothing past U+10FFFF.
[[maybe_unused]] bool isText(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t code = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // Leads 0xc0 and 0xc1 could only start overlong two-byte forms, and leads past 0xf4 code
        // past U+10FFFF, so both go to the refusal below.
        if (lead >= 0xc2 && lead <= 0xdf) {
            length = 2;
            code = lead & 0x1f;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            length = 3;
            code = lead & 0x0f;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            length = 4;
            code = lead & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is refused.
        if (text.size() - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0) != 0x80) return false;
            code = (code << 6) | (next & 0x3f);
        }
        // Catches the overlong forms the lead check lets through: lead e0 with 80 80 decodes to 0,
        // below 0x800.
        const char32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        // Lead ed with a0 80 decodes to 0xd800, a surrogate, and is refused likewise.
        if (code < least || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return false;
        i += length;
    }
    return true;
}

[[maybe_unused]] bool isText(std::wstring_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto unit = static_cast<char16_t>(text[i]);
        // A low surrogate with no high one just before it is unpaired.
        if (unit >= 0xdc00 && unit <= 0xdfff) return false;
        if (unit >= 0xd800 && unit <= 0xdbff) {
            if (i + 1 == text.size()) return false;
            const auto next = static_cast<char16_t>(text[i + 1]);
            if (next < 0xdc00 || next > 0xdfff) return false;
            // Skips the low half of the pair just checked.
            ++i;
        }
    }
    return true;
}

}  // namespace

HandOver judgeHandOver(const PageGate& gate, std::span<const std::filesystem::path> files) {
    // No file shows nothing, even with the agreement unticked.
    if (files.empty()) return HandOver::Ignore;
    if (!gate.agreed) return HandOver::AgreementNotice;
    if (files.size() > 1) return HandOver::OneFileNotice;
    if (!nameIsText(files.front())) return HandOver::NameNotice;
    const std::string name = handOverName(files.front());
    // "report.tar.gz" is compared as ".gz"; a name with no dot, or only a leading one like
    // ".profile", is compared whole.
    const std::string_view extension = extensionOf(name);
    const bool listed = std::ranges::any_of(
        gate.extensions, [&](const std::string& each) { return each == extension; });
    return listed ? HandOver::Accept : HandOver::TypeNotice;
}

bool nameIsText(const std::filesystem::path& path) {
    // The overload for the system's own kind of name: bytes, or UTF-16 on Windows.
    return isText(path.filename().native());
}

std::string_view extensionOf(std::string_view name) {
    const auto dot = name.rfind('.');
    return dot == std::string_view::npos ? name : name.substr(dot);
}

std::string handOverName(const std::filesystem::path& path) {
    // Converted to UTF-8, then its bytes are copied into a std::string.
    const std::u8string text = path.filename().u8string();
    return {text.begin(), text.end()};
}

}  // namespace parvola::shell
