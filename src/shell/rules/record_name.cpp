#include "shell/rules/record_name.hpp"

namespace parvola::shell {
namespace {

constexpr std::string_view kSuffix = ".sha256.txt";
// An extension longer than this is more likely part of the name than a type, and is shortened
// with it.
constexpr std::size_t kLongestExtension = 32;

bool continuationByte(char c) { return (static_cast<unsigned char>(c) & 0xc0) == 0x80; }

}  // namespace

std::string recordFileName(std::string_view fileName) {
    if (fileName.size() + kSuffix.size() <= kLongestFileName) {
        return std::string(fileName) + std::string(kSuffix);
    }
    auto dot = fileName.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || fileName.size() - dot > kLongestExtension) {
        dot = fileName.size();
    }
    const std::string_view extension = fileName.substr(dot);
    std::size_t keep = kLongestFileName - kSuffix.size() - extension.size();
    // Back to the start of a character, so that the shortened stem is still UTF-8.
    while (keep > 0 && continuationByte(fileName[keep])) --keep;
    return std::string(fileName.substr(0, keep)) + std::string(extension) + std::string(kSuffix);
}

bool isPlainFileName(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.size() > kLongestFileName) return false;
    return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

}  // namespace parvola::shell
