/*
 * Turns a count of seconds since 1970 into the four packed bytes of a record and back into a
 * count. On writing, BreakDownUtc splits the count into fields and PackTime packs them, dropping
 * the seconds and all but four bits of the year. On loading, UnpackTime fills a tm, LocalTimeOf
 * converts it, and ApplyYearAndSeconds patches that same tm and converts again, so UnpackTime has
 * to run first.
 */
#include "transfer/packed_time.h"

#include <cstring>

namespace strata {

UtcTime BreakDownUtc(int32_t time) {
    // Days to a civil date in the proleptic Gregorian calendar, with years starting in March so
    // that the leap day falls at the end.
    const int32_t days = time / 86400;
    const int32_t rest = time % 86400;
    // 719468 moves day 0 from 1970-01-01 to 0000-03-01, where a 400-year era of 146097 days
    // begins. Time 0 gives era 4, doe 135080, yoe 369, doy 306 and mp 10, hence day 1, month 1 and
    // year 369 + 1600 + 1 = 1970.
    const int32_t z = days + 719468;
    const int32_t era = z / 146097;
    const int32_t doe = z - era * 146097;
    const int32_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int32_t mp = (5 * doy + 2) / 153;
    UtcTime t;
    t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    t.year = static_cast<int>(yoe + era * 400 + (t.month <= 2 ? 1 : 0));
    t.hour = static_cast<int>(rest / 3600);
    t.minute = static_cast<int>(rest / 60 % 60);
    t.second = static_cast<int>(rest % 60);
    return t;
}

void PackTime(const UtcTime &t, uint8_t out[4]) {
    // 13:45 on the 9th gives w = 0x6DA9, so the bytes are A9, m, 6D, A9. March 2024 gives m =
    // 0x32, which unpacks as 1992.
    const unsigned w = static_cast<unsigned>(t.hour * 2048 + t.minute * 32 + t.day);
    const unsigned m = static_cast<unsigned>(t.month * 16) + (static_cast<unsigned>(t.year - 1990) & 0x0F);
    out[0] = static_cast<uint8_t>(w & 0xFF);
    out[1] = static_cast<uint8_t>(m & 0xFF);
    out[2] = static_cast<uint8_t>((w >> 8) & 0xFF);
    out[3] = static_cast<uint8_t>(w & 0xFF);
}

bool UnpackTime(const uint8_t bytes[4], std::tm *tm) {
    std::memset(tm, 0, sizeof *tm);
    const int day = bytes[0] & 0x1F;
    const int month = (bytes[1] >> 4) & 0x0F;
    const int yearOffset = bytes[1] & 0x0F;
    const int w = bytes[2] * 256 + bytes[3];
    const int hour = (w >> 11) & 0x1F;
    const int minute = (w >> 5) & 0x3F;
    if (hour == 0 && minute == 0 && day == 0 && month == 0 && yearOffset == 0) return false;
    tm->tm_mday = day;
    // A month of 0 becomes -1 here, which mktime normalises to December of the year before.
    tm->tm_mon = month - 1;
    tm->tm_year = 90 + yearOffset;
    tm->tm_hour = hour;
    tm->tm_min = minute;
    tm->tm_isdst = 0;
    return true;
}

int32_t LocalTimeOf(std::tm *tm) {
    const std::time_t t = std::mktime(tm);
    // The second before 1970 also converts to -1 and cannot be told from a failure.
    if (t == static_cast<std::time_t>(-1)) return -1;
    // time_t is 64 bits on the hosts we build for; a time beyond the record's 32 bits has no
    // representation there.
    const long long v = static_cast<long long>(t);
    if (v < INT32_MIN || v > INT32_MAX) return -1;
    return static_cast<int32_t>(v);
}

int32_t ApplyYearAndSeconds(std::tm *tm, int16_t year, uint8_t seconds) {
    if (year != -1) tm->tm_year = year - 1900;
    if (seconds != 255) tm->tm_sec = seconds;
    return LocalTimeOf(tm);
}

}  // namespace strata
