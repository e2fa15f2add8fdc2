#include "timestamp/token_time.hpp"

#include <time.h>

#include <cstdio>
#include <cstdlib>

namespace parvola::timestamp {
namespace {

bool digits(std::string_view text) {
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return !text.empty();
}

int number(std::string_view text) {
    int n = 0;
    for (char c : text) n = n * 10 + (c - '0');
    return n;
}

std::string format(const struct tm& t, std::string_view fraction, std::string_view zone) {
    char head[80];
    std::snprintf(head, sizeof head, "%04d-%02d-%02dT%02d:%02d:%02d", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    std::string text = head;
    if (!fraction.empty()) text.append(".").append(fraction);
    return text.append(zone);
}

// The seconds since 1970 of a broken-down UTC time, the fields normalised in place.
time_t utcSeconds(struct tm& utc) {
#ifdef _WIN32
    return _mkgmtime(&utc);
#else
    return timegm(&utc);
#endif
}

// This computer's local time at seconds, and its offset from UTC in seconds.
long localTime(time_t seconds, struct tm& local) {
#ifdef _WIN32
    // The C runtime here has no tm_gmtoff: the offset is the local fields read as UTC, less the
    // moment itself.
    if (localtime_s(&local, &seconds) != 0) local = {};
    struct tm fields = local;
    return static_cast<long>(_mkgmtime(&fields) - seconds);
#else
    localtime_r(&seconds, &local);
    return local.tm_gmtoff;
#endif
}

}  // namespace

std::expected<TokenTime, std::string> readGeneralizedTime(std::string_view text) {
    if (text.size() < 15 || text.back() != 'Z' || !digits(text.substr(0, 14)))
        return std::unexpected("the time is not a UTC GeneralizedTime");
    std::string_view fraction;
    if (text.size() > 15) {
        fraction = text.substr(14, text.size() - 15);
        if (fraction.front() != '.' || !digits(fraction.substr(1)))
            return std::unexpected("the time's fraction is malformed");
        fraction.remove_prefix(1);
    }
    struct tm utc {};
    utc.tm_year = number(text.substr(0, 4)) - 1900;
    utc.tm_mon = number(text.substr(4, 2)) - 1;
    utc.tm_mday = number(text.substr(6, 2));
    utc.tm_hour = number(text.substr(8, 2));
    utc.tm_min = number(text.substr(10, 2));
    utc.tm_sec = number(text.substr(12, 2));
    const struct tm given = utc;
    const time_t seconds = utcSeconds(utc);
    // timegm normalises out-of-range fields; a date it had to move was not a real date.
    if (seconds == static_cast<time_t>(-1) || utc.tm_mday != given.tm_mday ||
        utc.tm_mon != given.tm_mon || utc.tm_hour != given.tm_hour || utc.tm_min != given.tm_min ||
        utc.tm_sec != given.tm_sec)
        return std::unexpected("the time names no real moment");

    struct tm local {};
    const long offset = localTime(seconds, local);
    char zone[48];
    std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+',
                  std::labs(offset) / 3600, std::labs(offset) % 3600 / 60);
    return TokenTime{static_cast<std::int64_t>(seconds), format(utc, fraction, "Z"),
                     format(local, fraction, zone)};
}

}  // namespace parvola::timestamp
