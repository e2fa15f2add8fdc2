/*
 * Translates the time-stamp library's check into the page protocol's answer. Three private mappers
 * each turn one library enum into its protocol counterpart, and timeStampAnswer either wraps the
 * refusal kind or copies the check's verdicts and the token's facts field by field into a Token.
 */
#include "shell/session/time_stamp_answer.hpp"

namespace parvola::shell {
namespace {

using protocol::CheckTimeStamp;
using Token = CheckTimeStamp::Result::Token;
using timestamp::ImprintVerdict;
using timestamp::SignatureVerdict;
using timestamp::TokenRefusalKind;

// Each named verdict maps to the protocol value of the same meaning; differs, and any value no
// case names, reach the return after the switch and become Differs.
Token::Imprint imprint(ImprintVerdict verdict) {
    switch (verdict) {
        case ImprintVerdict::matches:
            return Token::Imprint::Matches;
        case ImprintVerdict::notComputed:
            return Token::Imprint::NotComputed;
        case ImprintVerdict::unsupported:
            return Token::Imprint::Unsupported;
        case ImprintVerdict::differs:
            break;
    }
    return Token::Imprint::Differs;
}

// certificateNotBound maps to NotBound; invalid, and any value no case names, fall out of the
// switch to Invalid.
Token::Signature signature(SignatureVerdict verdict) {
    switch (verdict) {
        case SignatureVerdict::valid:
            return Token::Signature::Valid;
        case SignatureVerdict::noSignerCertificate:
            return Token::Signature::NoSignerCertificate;
        case SignatureVerdict::certificateNotBound:
            return Token::Signature::NotBound;
        case SignatureVerdict::invalid:
            break;
    }
    return Token::Signature::Invalid;
}

// notTimeStamp, and any value no case names, leave the switch and end as NotTimeStamp.
CheckTimeStamp::Result::Refusal refusal(TokenRefusalKind kind) {
    using Refusal = CheckTimeStamp::Result::Refusal;
    switch (kind) {
        case TokenRefusalKind::unreadable:
            return Refusal::Unreadable;
        case TokenRefusalKind::tooLarge:
            return Refusal::TooLarge;
        case TokenRefusalKind::rejected:
            return Refusal::Rejected;
        case TokenRefusalKind::notTimeStamp:
            break;
    }
    return Refusal::NotTimeStamp;
}

}  // namespace

CheckTimeStamp::Result timeStampAnswer(
    const std::expected<timestamp::TokenCheck, timestamp::TokenRefusal>& check) {
    using Outcome = CheckTimeStamp::Result::Outcome;
    // A refusal sets only outcome and refusal; every other member of the result keeps its default.
    if (!check) return {.outcome = Outcome::Refused, .refusal = refusal(check.error().kind)};
    const timestamp::TokenFacts& facts = check->facts;
    // Trust is the only verdict folded to two values here: anything other than trusted becomes
    // Untrusted. The detail strings, timeStampingUsage and the facts are copied as the check gave
    // them.
    return {.outcome = Outcome::Checked,
            .token = Token{
                .imprint = imprint(check->imprint),
                .signature = signature(check->signature),
                .timeStampingUsage = check->timeStampingUsage,
                .trust = check->trust == timestamp::TrustVerdict::trusted ? Token::Trust::Trusted
                                                                          : Token::Trust::Untrusted,
                .algorithm = facts.algorithmName,
                .tsa = facts.tsaName,
                .tsaFromCertificate = facts.tsaNameFromCertificate,
                .timeLocal = facts.timeLocal,
                .timeUtc = facts.timeUtc,
                .serial = facts.serial,
                .policy = facts.policyOid,
                .signatureDetail = check->signatureDetail,
                .trustDetail = check->trustDetail,
            }};
}

}  // namespace parvola::shell
