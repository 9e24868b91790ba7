/*
 * Converts between calendar fields, milliseconds since 1970, file time ticks and the stored pair
 * of day number and milliseconds. Dates go through two inverse helpers that count days from 1970
 * in the proleptic Gregorian calendar, while the clock and file time conversions meet in the
 * milliseconds since 1970. Checked setters reject fields out of range before they store anything.
 */
#include "cadkit/time_stamp.h"

#include <time.h>

#include "cadkit/errors.h"

namespace {

constexpr OdInt64 kMsPerDay = 86400000;
constexpr OdInt32 kJulianDayOf1970 = 2440588;
constexpr OdInt64 kTicksTo1970 = 116444736000000000;  // 100 ns ticks from 1601 to 1970

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar.
OdInt64 daysFromCivil(OdInt64 y, int m, int d) {
    // January and February count as months of the year before, so a leap day falls at the end of
    // the shifted year.
    y -= m <= 2;
    // Rounds down for negative years too, which keeps yoe within 0 to 399.
    const OdInt64 era = (y >= 0 ? y : y - 399) / 400;
    const OdInt64 yoe = y - era * 400;
    // Day of the year counted from March 1. For 1970-01-01 the shifted year is 1969, doy is 306
    // and doe is 135080, so the result is 4 * 146097 + 135080 - 719468 = 0.
    const OdInt64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const OdInt64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The inverse of daysFromCivil: day 0 gives doe 135080, yoe 369, doy 306 and mp 10, which is
// January 1 of 1969 + 1.
void civilFromDays(OdInt64 z, OdInt64& y, int& m, int& d) {
    z += 719468;
    const OdInt64 era = (z >= 0 ? z : z - 146096) / 146097;
    const OdInt64 doe = z - era * 146097;
    // Takes out the leap days passed so far, so that dividing by 365 doesn't run into the next
    // year.
    const OdInt64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const OdInt64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const OdInt64 mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = yoe + era * 400 + (m <= 2);
}

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int y, int m) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

// Rounds toward minus infinity where / rounds toward zero: -3600000 over a day gives -1, not 0.
OdInt64 floorDiv(OdInt64 a, OdInt64 b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

}  // namespace

OdTimeStamp::OdTimeStamp(InitFlags flags) {
    if (flags == kInitUniversalTime) setToUniversalTime();
}

OdTimeStamp::OdTimeStamp(int month, int day, int year, int hour, int minute, int second, int msec) {
    setDate(month, day, year);
    setTime(hour, minute, second, msec);
}

void OdTimeStamp::setToUniversalTime() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    *this = fromMillisecondsSince1970(static_cast<OdInt64>(now.tv_sec) * 1000 + now.tv_nsec / 1000000);
}

void OdTimeStamp::setMsecsPastMidnight(OdInt32 msec) {
    if (msec < 0 || msec >= kMsPerDay) throw OdError(eInvalidInput);
    msec_ = msec;
}

void OdTimeStamp::getDate(short& month, short& day, short& year) const noexcept {
    OdInt64 y;
    int m, d;
    civilFromDays(static_cast<OdInt64>(julianDay_) - kJulianDayOf1970, y, m, d);
    month = static_cast<short>(m);
    day = static_cast<short>(d);
    year = static_cast<short>(y);
}

void OdTimeStamp::setDate(int month, int day, int year) {
    // The month is checked before daysInMonth() is called, which uses it as an array index. The
    // upper year limit is the largest that getDate() can return in a short.
    if (year < -4713 || year > 32767 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month))
        throw OdError(eInvalidInput);
    julianDay_ = static_cast<OdInt32>(daysFromCivil(year, month, day) + kJulianDayOf1970);
}

void OdTimeStamp::getTime(short& hour, short& minute, short& second, short& msec) const noexcept {
    hour = static_cast<short>(msec_ / 3600000);
    minute = static_cast<short>(msec_ / 60000 % 60);
    second = static_cast<short>(msec_ / 1000 % 60);
    msec = static_cast<short>(msec_ % 1000);
}

void OdTimeStamp::setTime(int hour, int minute, int second, int msec) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 || msec > 999)
        throw OdError(eInvalidInput);
    // At most 86399999, so the int arithmetic can't overflow.
    msec_ = ((hour * 60 + minute) * 60 + second) * 1000 + msec;
}

OdInt64 OdTimeStamp::millisecondsSince1970() const noexcept {
    return (static_cast<OdInt64>(julianDay_) - kJulianDayOf1970) * kMsPerDay + msec_;
}

OdTimeStamp OdTimeStamp::fromMillisecondsSince1970(OdInt64 ms) noexcept {
    OdTimeStamp t;
    // Rounding down keeps msec_ from going negative: -3600000 gives day -1 and 82800000 ms, which
    // is 23:00 on 1969-12-31.
    const OdInt64 days = floorDiv(ms, kMsPerDay);
    t.julianDay_ = static_cast<OdInt32>(days + kJulianDayOf1970);
    t.msec_ = static_cast<OdInt32>(ms - days * kMsPerDay);
    return t;
}

OdUInt64 OdTimeStamp::fileTime() const noexcept {
    const OdInt64 ms = millisecondsSince1970();
    constexpr OdInt64 msTo1970 = kTicksTo1970 / 10000;
    // Must come before the cast, which would turn a negative count into a huge tick value.
    if (ms <= -msTo1970) return 0;
    return static_cast<OdUInt64>(ms + msTo1970) * 10000;
}

OdTimeStamp OdTimeStamp::fromFileTime(OdUInt64 ticks) noexcept {
    // Dividing first brings every tick count into the signed range; a remainder under one
    // millisecond is dropped.
    return fromMillisecondsSince1970(static_cast<OdInt64>(ticks / 10000) - kTicksTo1970 / 10000);
}
