#include "src/util/ut_time.h"

#include <ctime>
#include <iterator>
#include <ostream>

static_assert(sizeof(std::time_t) == 8, "times are counted in 64 bits");

namespace {

const char* const kStyles[] = {
    "%B %d, %Y",  // 0
    "%m/%d/%y",   // 1
    "%d %B %Y",   // 2
    "%I:%M %p",   // 3
    "%H:%M:%S",   // 4
};

}  // namespace

UtTime UtTime::now() {
    return UtTime(std::time(nullptr));
}

UtTime UtTime::fromDate(std::int16_t year, std::int16_t month, std::int16_t day) {
    int y = year;
    if (y < 38) y += 100;
    if (y > 1900) y -= 1900;
    std::tm tm{};
    tm.tm_year = y;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_isdst = -1;  // the zone rules decide whether that midnight is summer time
    return UtTime(std::mktime(&tm));
}

UtString UtTime::format(int style) const {
    if (style < 0 || style >= static_cast<int>(std::size(kStyles))) return UtString();
    // localtime_r need not look at TZ again by itself; the time zone may have been changed.
    tzset();
    const std::time_t t = seconds_;
    std::tm local{};
    if (!localtime_r(&t, &local)) return UtString();
    char text[100];
    // A result that does not fit leaves the array undefined; show nothing rather than garbage.
    if (std::strftime(text, sizeof text, kStyles[style], &local) == 0) return UtString();
    return UtString(text);
}

std::ostream& operator<<(std::ostream& out, const UtTime& t) {
    return out << t.format(1);
}
