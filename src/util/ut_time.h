// A calendar time: a signed 64-bit count of seconds since 1970-01-01 00:00:00 UTC, shown in
// local time in one of five text styles:
//   0 "March 05, 2007"   1 "03/05/07"   2 "05 March 2007"   3 "02:07 PM"   4 "14:07:09"
// Month names and the AM/PM marker follow the process's current locale.
#pragma once

#include <cstdint>
#include <iosfwd>

#include "src/util/ut_string.h"

class UtTime {
  public:
    UtTime() = default;
    explicit UtTime(std::int64_t seconds) : seconds_(seconds) {}

    static UtTime now();
    // Local midnight of a date, or -1 when the platform cannot represent it. Two-digit years
    // 0 to 37 mean 2000 to 2037 and 38 to 99 mean 1938 to 1999; 100 to 1900 count years since
    // 1900; larger values are full years.
    static UtTime fromDate(std::int16_t year, std::int16_t month, std::int16_t day);

    // The empty string for an unknown style or a time that has no local calendar date.
    UtString format(int style) const;

    std::int64_t seconds() const { return seconds_; }

  private:
    std::int64_t seconds_ = 0;
};

// Style 1.
std::ostream& operator<<(std::ostream& out, const UtTime& t);
