/*
 * Checks readGeneralizedTime, which turns a GeneralizedTime text into UTC and local ISO 8601 texts
 * and Unix seconds. Each case runs under its own time zone, and texts that name no UTC moment must
 * be refused.
 */
#include "timestamp/token_time.hpp"

#include <stdlib.h>
#include <time.h>

#include <string>

#include <gtest/gtest.h>

namespace parvola::timestamp {
namespace {

// Sets TZ for one scope; POSIX zone strings, so no time-zone database is needed.
class ZoneScope {
public:
    explicit ZoneScope(const char* zone) {
        // The old TZ, if any, is kept so the destructor can put it back; tzset makes the C library
        // take the new value.
        if (const char* old = getenv("TZ")) m_old = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneScope() {
        // With no TZ before, it is removed rather than set to empty.
        if (m_old)
            setenv("TZ", m_old->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> m_old;
};

TEST(TokenTime, WritesUtcAndLocalWithOffset) {
    struct Case {
        const char* zone;
        const char* generalized;
        const char* utc;
        const char* local;
    };
    // POSIX offsets count west, so "<+08>-8" is eight hours ahead: 19:42:57Z reads 03:42:57 the
    // next day. "<-0330>3:30" turns 01:00Z on New Year's Day into 21:30 the evening before.
    // Fractions are kept as given.
    const Case cases[] = {
        {"<+08>-8", "20261217194257Z", "2026-12-17T19:42:57Z", "2026-12-18T03:42:57+08:00"},
        {"<+08>-8", "20261217194257.25Z", "2026-12-17T19:42:57.25Z",
         "2026-12-18T03:42:57.25+08:00"},
        {"<-0330>3:30", "20260101010000Z", "2026-01-01T01:00:00Z", "2025-12-31T21:30:00-03:30"},
        {"UTC0", "20240229235959Z", "2024-02-29T23:59:59Z", "2024-02-29T23:59:59+00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.generalized);
        ZoneScope zone(c.zone);
        auto time = readGeneralizedTime(c.generalized);
        ASSERT_TRUE(time) << time.error();
        EXPECT_EQ(time->utc, c.utc);
        EXPECT_EQ(time->local, c.local);
    }
    ZoneScope zone("UTC0");
    EXPECT_EQ(readGeneralizedTime("19700101000001Z")->unixSeconds, 1);
}

TEST(TokenTime, RefusesWhatIsNoUtcMoment) {
    // A month of 13, 29 February in 2025, hour 24, an empty or non-digit fraction, a missing Z or
    // an offset are all refused.
    for (const char* text : {"", "2026121719425Z", "20261217194257", "20261217194257+0100",
                             "20261317194257Z", "20250229000000Z", "20261217246000Z",
                             "20261217194257.Z", "20261217194257.2xZ", "2026121719a257Z"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(readGeneralizedTime(text));
    }
}

}  // namespace
}  // namespace parvola::timestamp
