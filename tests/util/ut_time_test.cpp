/*
 * Checks the conversions between seconds since the epoch, calendar dates and text, which depend on
 * the local time zone. A case sets TZ through a guard before it calls the code, so the results do
 * not depend on the machine's own zone. Formatted text is compared with literals, and dates turned
 * into seconds are compared with calendar arithmetic that ignores TZ, corrected by the zone's
 * offset. Times that cannot be shown must give an empty string.
 */
#include "src/util/ut_time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <sstream>
#include <string>

#include "tests/support/test_support.h"

namespace {

// Zones without summer time, and one with it, written as POSIX rules so that no zone database
// is needed.
const char* const kUtc = "UTC0";
// POSIX counts the offset westwards, so -9 means nine hours ahead of UTC.
const char* const kTokyo = "JST-9";
// Five hours behind UTC, with summer time from the second Sunday in March to the first Sunday in
// November.
const char* const kNewYork = "EST5EDT,M3.2.0,M11.1.0";

std::string text(const UtString& s) {
    // An empty result may come without a buffer, and a std::string must not be built from null.
    return s.buffer() ? std::string(s.buffer()) : "";
}

// Seconds since the epoch at UTC midnight of a civil date.
std::int64_t utcMidnight(int y, unsigned m, unsigned d) {
    using namespace std::chrono;
    // sys_days counts days in UTC by pure calendar rules and never consults TZ, so the expected
    // value does not come from the library calls that the zone affects.
    return duration_cast<seconds>(sys_days{year{y} / month{m} / day{d}}.time_since_epoch()).count();
}

constexpr std::int64_t kMarch5th2007At140709 = 1173103629;  // 2007-03-05 14:07:09 UTC

TEST(UtTimeTest, FormatsEveryStyleInLocalTime) {
    // Style 3 uses the twelve-hour clock, where half past midnight reads 12:30 AM. Second -1 lies
    // just before the epoch, so it must fall on the last second of 1969.
    const struct {
        const char* tz;
        std::int64_t seconds;
        int style;
        const char* want;
    } cases[] = {
        {kUtc, kMarch5th2007At140709, 0, "March 05, 2007"},
        {kUtc, kMarch5th2007At140709, 1, "03/05/07"},
        {kUtc, kMarch5th2007At140709, 2, "05 March 2007"},
        {kUtc, kMarch5th2007At140709, 3, "02:07 PM"},
        {kUtc, kMarch5th2007At140709, 4, "14:07:09"},
        // Nine hours on, the same instant is late evening, and a little later the next day.
        {kTokyo, kMarch5th2007At140709, 3, "11:07 PM"},
        {kTokyo, kMarch5th2007At140709, 4, "23:07:09"},
        {kTokyo, kMarch5th2007At140709 + 6 * 3600, 2, "06 March 2007"},
        {kUtc, kMarch5th2007At140709 + 6 * 3600, 2, "05 March 2007"},
        {kUtc, utcMidnight(2007, 3, 6) + 30 * 60, 3, "12:30 AM"},
        {kUtc, -1, 1, "12/31/69"},
        {kUtc, -1, 4, "23:59:59"},
        {kUtc, 0, 0, "January 01, 1970"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.tz << " " << c.seconds << " style " << c.style);
        kt_test::EnvGuard tz("TZ", c.tz);
        EXPECT_EQ(text(UtTime(c.seconds).format(c.style)), c.want);
    }
}

TEST(UtTimeTest, FormatGivesTheEmptyStringWhenThereIsNothingToShow) {
    kt_test::EnvGuard tz("TZ", kUtc);
    const struct {
        const char* name;
        std::int64_t seconds;
        int style;
    } cases[] = {
        {"style below the range", kMarch5th2007At140709, -1},
        {"style above the range", kMarch5th2007At140709, 5},
        // Beyond any calendar year the platform can hold.
        {"largest time", INT64_MAX, 2},
        {"smallest time", INT64_MIN, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // INT64_MAX seconds is about 292 billion years, more than the int year of struct tm can
        // hold, so the conversion to a calendar date fails.
        const UtString s = UtTime(c.seconds).format(c.style);
        EXPECT_EQ(s.length(), 0u);
        EXPECT_EQ(s.buffer(), nullptr);
    }
}

TEST(UtTimeTest, StreamOutputIsTheShortDate) {
    kt_test::EnvGuard tz("TZ", kUtc);
    std::ostringstream out;
    out << UtTime(kMarch5th2007At140709);
    EXPECT_EQ(out.str(), "03/05/07");
}

TEST(UtTimeTest, NowIsTheCurrentTime) {
    const std::int64_t before = std::time(nullptr);
    const std::int64_t now = UtTime::now().seconds();
    const std::int64_t after = std::time(nullptr);
    // Reading the clock on both sides allows for a second that ticks over between the calls,
    // without a fixed tolerance.
    EXPECT_LE(before, now);
    EXPECT_LE(now, after);
    // A default time is the epoch, not the present.
    EXPECT_EQ(UtTime().seconds(), 0);
}

TEST(UtTimeTest, FromDateGivesLocalMidnight) {
    // In these cases a year below 38 counts from 2000 (37 gives 2037, -5 gives 1995), one from 38
    // to 1900 counts from 1900 (38 gives 1938, 1900 gives 3800), and from 1901 on it is taken as
    // it stands.
    const struct {
        const char* tz;
        std::int16_t year, month, day;
        int wantYear;
        unsigned wantMonth, wantDay;
        int utcOffsetHours;  // of the zone on that date
    } cases[] = {
        {kUtc, 7, 3, 5, 2007, 3, 5, 0},
        {kUtc, 99, 12, 31, 1999, 12, 31, 0},
        {kUtc, 2010, 1, 1, 2010, 1, 1, 0},
        {kUtc, 0, 1, 1, 2000, 1, 1, 0},
        {kUtc, 37, 6, 1, 2037, 6, 1, 0},
        {kUtc, 38, 6, 1, 1938, 6, 1, 0},
        {kUtc, -5, 1, 1, 1995, 1, 1, 0},
        {kUtc, 100, 1, 1, 2000, 1, 1, 0},
        {kUtc, 1900, 1, 1, 3800, 1, 1, 0},
        {kUtc, 1901, 1, 1, 1901, 1, 1, 0},
        {kUtc, 2100, 2, 28, 2100, 2, 28, 0},
        {kTokyo, 7, 3, 5, 2007, 3, 5, 9},
        // The zone's own rules decide summer time.
        {kNewYork, 7, 1, 15, 2007, 1, 15, -5},
        {kNewYork, 7, 7, 1, 2007, 7, 1, -4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.tz << " " << c.year << "-" << c.month << "-" << c.day);
        kt_test::EnvGuard tz("TZ", c.tz);
        // Midnight comes earlier in a zone ahead of UTC: Tokyo's is 9 * 3600 = 32400 seconds
        // before UTC midnight, while New York's in July is 14400 after it.
        EXPECT_EQ(UtTime::fromDate(c.year, c.month, c.day).seconds(),
                  utcMidnight(c.wantYear, c.wantMonth, c.wantDay) - c.utcOffsetHours * 3600);
    }
}

TEST(UtTimeTest, FromDateRoundTripsThroughTheLongDate) {
    kt_test::EnvGuard tz("TZ", kNewYork);
    EXPECT_EQ(text(UtTime::fromDate(7, 7, 1).format(2)), "01 July 2007");
    // Had the July date been converted with the winter offset, the clock would read 01:00:00 here.
    EXPECT_EQ(text(UtTime::fromDate(7, 7, 1).format(4)), "00:00:00");
}

}  // namespace
