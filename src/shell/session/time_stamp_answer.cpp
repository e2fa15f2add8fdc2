#include "shell/session/time_stamp_answer.hpp"

namespace parvola::shell {
namespace {

using timestamp::ImprintVerdict;
using timestamp::SignatureVerdict;
using timestamp::TokenRefusalKind;

const char* word(ImprintVerdict verdict) {
    switch (verdict) {
        case ImprintVerdict::matches:
            return "matches";
        case ImprintVerdict::differs:
            return "differs";
        case ImprintVerdict::notComputed:
            return "not-computed";
        case ImprintVerdict::unsupported:
            return "unsupported";
    }
    return "differs";
}

const char* word(SignatureVerdict verdict) {
    switch (verdict) {
        case SignatureVerdict::valid:
            return "valid";
        case SignatureVerdict::invalid:
            return "invalid";
        case SignatureVerdict::noSignerCertificate:
            return "no-signer-certificate";
        case SignatureVerdict::certificateNotBound:
            return "not-bound";
    }
    return "invalid";
}

const char* word(TokenRefusalKind kind) {
    switch (kind) {
        case TokenRefusalKind::unreadable:
            return "unreadable";
        case TokenRefusalKind::tooLarge:
            return "too-large";
        case TokenRefusalKind::notTimeStamp:
            return "not-time-stamp";
        case TokenRefusalKind::rejected:
            return "rejected";
        case TokenRefusalKind::unavailable:
            return "unavailable";
    }
    return "not-time-stamp";
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

nlohmann::json timeStampAnswer(
    const std::expected<timestamp::TokenCheck, timestamp::TokenRefusal>& check) {
    if (!check) return {{"outcome", "refused"}, {"refusal", word(check.error().kind)}};
    const timestamp::TokenFacts& facts = check->facts;
    return {{"outcome", "checked"},
            {"token",
             {{"imprint", word(check->imprint)},
              {"signature", word(check->signature)},
              {"timeStampingUsage", check->timeStampingUsage},
              {"trust", check->trust == timestamp::TrustVerdict::trusted ? "trusted" : "untrusted"},
              {"algorithm", facts.algorithmName},
              {"tsa", facts.tsaName},
              {"tsaFromCertificate", facts.tsaNameFromCertificate},
              {"timeLocal", facts.timeLocal},
              {"timeUtc", facts.timeUtc},
              {"serial", facts.serial},
              {"policy", facts.policyOid},
              {"signatureDetail", check->signatureDetail},
              {"trustDetail", check->trustDetail}}}};
}

std::optional<std::array<std::uint8_t, 32>> digestBytes(std::string_view text) {
    if (text.size() != 66 || !text.starts_with("0x")) return std::nullopt;
    std::array<std::uint8_t, 32> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int high = hexValue(text[2 + 2 * i]);
        const int low = hexValue(text[3 + 2 * i]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return bytes;
}

}  // namespace parvola::shell
