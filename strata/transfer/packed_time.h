// The packed time item of MER records. Writing breaks the time down as UTC; loading rebuilds it
// as local time with the C library's mktime (the process's time zone, standard time on the
// first conversion), so outside UTC a loaded time differs from the written one by the zone's
// standard offset. The full year and the seconds travel in items of their own.
// The process's zone is the C runtime's: on Linux TZ (else /etc/localtime), read at every
// conversion; in the Windows build the runtime's own, taken from TZ when it is set (the runtime
// reads it when its zone is first needed and again on _tzset), else from the system's zone.
#pragma once

#include <cstdint>
#include <ctime>

namespace strata {

// Broken-down UTC time of a non-negative count of seconds since 1970-01-01 00:00 UTC.
struct UtcTime {
    int year;    // full year
    int month;   // 1..12
    int day;     // 1..31
    int hour;
    int minute;
    int second;
};
UtcTime BreakDownUtc(int32_t time);

// The four bytes of the time item: day, month and year offset from 1990 modulo 16, then hour and
// minute; the low byte of the hour/minute/day word stands first and last.
void PackTime(const UtcTime &t, uint8_t out[4]);

// Fills tm (cleared first) from the four packed bytes, years counted from 1990; false when the
// bytes carry no time at all (hour, minute, day, month and year offset all 0).
bool UnpackTime(const uint8_t bytes[4], std::tm *tm);

// mktime of tm (normalised in place); -1 when the result does not fit 32 bits or cannot be made.
int32_t LocalTimeOf(std::tm *tm);

// The record's own year (when not -1) and seconds (when not 255) put into tm, converted again.
int32_t ApplyYearAndSeconds(std::tm *tm, int16_t year, uint8_t seconds);

}  // namespace strata
