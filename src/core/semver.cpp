/*
 * Parses semantic-version text into SemVer and reports the first rule broken as an Error that
 * quotes the whole input. parseSemVer cuts off build metadata at the first "+" and then the
 * pre-release at the first "-". It reads the three core numbers with parseNumber and validates
 * each identifier list with checkIdentifiers. The helpers return plain reason strings, and only
 * parseSemVer wraps them through semVerError.
 */
#include "core/semver.hpp"

#include <limits>

namespace parvola {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isIdentifierChar(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

Error semVerError(std::string_view text, std::string_view reason) {
    std::string message = "invalid semantic version \"";
    message += text;
    message += "\": ";
    message += reason;
    return Error{std::move(message)};
}

// Reads one numeric part of the version core: "0" or digits without a leading zero, within 64 bits.
std::expected<std::uint64_t, std::string> parseNumber(std::string_view part,
                                                      std::string_view what) {
    if (part.empty()) {
        return std::unexpected(std::string(what) + " version is empty");
    }
    std::uint64_t value = 0;
    for (char c : part) {
        if (!isDigit(c)) {
            return std::unexpected(std::string(what) + " version is not a number");
        }
        auto digit = static_cast<std::uint64_t>(c - '0');
        // Refuses before multiplying when value * 10 + digit would pass 18446744073709551615. With
        // value 1844674407370955161, digit 5 still fits, but digit 6 is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
            return std::unexpected(std::string(what) + " version is too large");
        }
        value = value * 10 + digit;
    }
    // Checked after the digits, so "0a" reports not a number rather than a leading zero; "0" alone
    // passes, but "00" does not.
    if (part.size() > 1 && part.front() == '0') {
        return std::unexpected(std::string(what) + " version has a leading zero");
    }
    return value;
}

// Checks dot-separated identifiers; numeric ones must have no leading zero when numericStrict.
std::expected<void, std::string> checkIdentifiers(std::string_view list, std::string_view what,
                                                  bool numericStrict) {
    std::size_t start = 0;
    while (true) {
        // Walks the identifiers between dots. An empty list, a doubled dot or a trailing dot, as
        // in "rc.", yields an empty identifier and an error.
        std::size_t end = list.find('.', start);
        std::string_view id = list.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (id.empty()) {
            return std::unexpected(std::string(what) + " has an empty identifier");
        }
        bool numeric = true;
        for (char c : id) {
            if (!isIdentifierChar(c)) {
                return std::unexpected(std::string(what) + " has a character outside [0-9A-Za-z-]");
            }
            numeric = numeric && isDigit(c);
        }
        // Only the pre-release passes numericStrict, so "01" is refused there but accepted in
        // build metadata; "0a" is not numeric and passes in both.
        if (numericStrict && numeric && id.size() > 1 && id.front() == '0') {
            return std::unexpected(std::string(what) +
                                   " has a numeric identifier with a leading zero");
        }
        if (end == std::string_view::npos) {
            return {};
        }
        start = end + 1;
    }
}

}  // namespace

std::expected<SemVer, Error> parseSemVer(std::string_view text) {
    // The build metadata starts at the first "+"; the pre-release at the first "-" before it,
    // since "-" is an ordinary identifier character after that.
    std::string_view rest = text;
    std::string_view build;
    bool hasBuild = false;
    if (std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
        build = rest.substr(plus + 1);
        rest = rest.substr(0, plus);
        hasBuild = true;
    }
    std::string_view pre;
    bool hasPre = false;
    // The build part is already cut off, so "1.0.0+b-1" keeps its dash in the build, while
    // "1.0.0-rc-1" gets the pre-release "rc-1".
    if (std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
        pre = rest.substr(dash + 1);
        rest = rest.substr(0, dash);
        hasPre = true;
    }

    SemVer version;
    std::uint64_t* const parts[] = {&version.major, &version.minor, &version.patch};
    constexpr std::string_view kPartNames[] = {"major", "minor", "patch"};
    std::size_t start = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        std::size_t dot = rest.find('.', start);
        bool last = i == 2;
        if (last != (dot == std::string_view::npos)) {
            return std::unexpected(
                semVerError(text, "expected exactly three dot-separated numbers"));
        }
        std::string_view part = rest.substr(start, last ? std::string_view::npos : dot - start);
        auto number = parseNumber(part, kPartNames[i]);
        if (!number) {
            return std::unexpected(semVerError(text, number.error()));
        }
        *parts[i] = *number;
        // After the third part, dot is npos and start wraps, but start is not read again.
        start = dot + 1;
    }

    // A present but empty part, as in "1.0.0-", still goes through the check and fails as an empty
    // identifier.
    if (hasPre) {
        if (auto ok = checkIdentifiers(pre, "pre-release", true); !ok) {
            return std::unexpected(semVerError(text, ok.error()));
        }
        version.preRelease = pre;
    }
    if (hasBuild) {
        if (auto ok = checkIdentifiers(build, "build metadata", false); !ok) {
            return std::unexpected(semVerError(text, ok.error()));
        }
        version.buildMetadata = build;
    }
    return version;
}

}  // namespace parvola
