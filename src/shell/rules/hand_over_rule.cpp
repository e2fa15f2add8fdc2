#include "shell/rules/hand_over_rule.hpp"

#include <algorithm>

namespace parvola::shell {

HandOver judgeHandOver(const PageGate& gate, std::span<const std::string> names) {
    if (names.empty()) return HandOver::Ignore;
    if (!gate.agreed) return HandOver::AgreementNotice;
    if (names.size() > 1) return HandOver::OneFileNotice;
    const std::string_view extension = extensionOf(names.front());
    const bool listed = std::ranges::any_of(
        gate.extensions, [&](const std::string& each) { return each == extension; });
    return listed ? HandOver::Accept : HandOver::TypeNotice;
}

std::string_view extensionOf(std::string_view name) {
    const auto dot = name.rfind('.');
    return dot == std::string_view::npos ? name : name.substr(dot);
}

std::string handOverName(const std::filesystem::path& path) {
    const std::u8string text = path.filename().u8string();
    return {text.begin(), text.end()};
}

}  // namespace parvola::shell
