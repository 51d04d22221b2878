/*
 * Fetches a device's factory record from the driver and renders it as text. FactoryLines assembles
 * the lines, using VersionText for the version and configuration numbers and ManufactureDateText
 * for the date. The date passes through ManufactureDate, which carries out-of-range months and
 * days by converting to a day count and back, and yields nothing when no usable date results. No
 * state is kept between calls apart from the constant English name table.
 */
#include "FactoryRecord.h"

#include <limits>

namespace k7::rules {

namespace {

struct CivilDate {
    int64_t year;
    int64_t month;
    int64_t day;
};

// Rounds toward negative infinity, where plain division truncates toward zero: FloorDiv(-1, 12) is
// -1, not 0. Negative years and day counts would otherwise land in the wrong era or month.
int64_t FloorDiv(int64_t a, int64_t b)
{
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Days since 1970-01-01 in the proleptic Gregorian calendar, with a year 0,
// so carrying never has to step around a missing year.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d)
{
    // Counting years from March puts the leap day last, so the days before a month do not depend
    // on the year's length.
    y -= m <= 2 ? 1 : 0;
    const int64_t era = FloorDiv(y, 400);
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

CivilDate CivilFromDays(int64_t z)
{
    z += 719468;
    const int64_t era = FloorDiv(z, 146097);
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    return {yoe + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

bool FitsInt16(int32_t v)
{
    return v >= std::numeric_limits<int16_t>::min() && v <= std::numeric_limits<int16_t>::max();
}

// Whole number in the locale's digits, padded with zeros to minDigits.
std::string Digits(int64_t value, std::size_t minDigits, const DateNames& names)
{
    std::string plain = std::to_string(value);
    if (plain.size() < minDigits)
        plain.insert(0, minDigits - plain.size(), '0');
    std::string text;
    // Each character must be a digit, so value must not be negative: a minus sign would index
    // outside the table.
    for (char c : plain)
        text += names.digits[static_cast<std::size_t>(c - '0')];
    return text;
}

} // namespace

FactoryRecord ReadFactoryRecord(RlbDriver& driver, int32_t index)
{
    FactoryRecord r;
    driver.GetAllDeviceInfo(index, r.type, r.serial, r.version, r.address, r.month, r.day, r.year,
                            r.config);
    return r;
}

std::string VersionText(int32_t value)
{
    // Division truncates toward zero, so both parts take the sign: -261 splits into -1 and -5 and
    // reads "-1.-05".
    const int32_t major = value / 256;
    const int32_t minor = value - 256 * major;
    const int32_t digits = minor < 0 ? -minor : minor;
    const std::string minorText = (digits < 10 ? "0" : "") + std::to_string(digits);
    return std::to_string(major) + "." + (minor < 0 ? "-" : "") + minorText;
}

std::optional<CalendarDate> ManufactureDate(int32_t year, int32_t month, int32_t day)
{
    if (!FitsInt16(year) || !FitsInt16(month) || !FitsInt16(day))
        return std::nullopt;
    int64_t y = year;
    if (y >= 0 && y <= 99)
        y += y < 30 ? 2000 : 1900;
    // Counting months from zero makes the carry a single division: month 0 of 2024 gives 24287,
    // which is year 2023, month 12.
    const int64_t months = y * 12 + (int64_t{month} - 1);
    const int64_t firstYear = FloorDiv(months, 12);
    const int64_t firstMonth = months - firstYear * 12 + 1;
    // Starting from the first of the month lets the day carry either way: with year, month and day
    // all 0, the year becomes 2000, the month December 1999 and the day 30 November 1999.
    const int64_t days = DaysFromCivil(firstYear, firstMonth, 1) + (int64_t{day} - 1);
    const CivilDate date = CivilFromDays(days);
    // Checked after the carry, since month 13 of 9999 lands in the year 10000.
    if (date.year < 100 || date.year > 9999)
        return std::nullopt;
    // 1970-01-01 was a Thursday, day 4 counting Monday as 1.
    const auto weekday = static_cast<int32_t>((days % 7 + 7 + 3) % 7 + 1);
    return CalendarDate{static_cast<int32_t>(date.year), static_cast<int32_t>(date.month),
                        static_cast<int32_t>(date.day), weekday};
}

const DateNames& EnglishDateNames()
{
    static const DateNames names = {
        {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"},
        {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
        {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"},
    };
    return names;
}

std::string ManufactureDateText(int32_t year, int32_t month, int32_t day, const DateNames& names)
{
    const std::optional<CalendarDate> date = ManufactureDate(year, month, day);
    if (!date)
        return NoValidDate;
    // Weekday and month count from 1, the tables from 0. The year is padded to four digits, so 987
    // shows as "0987".
    return names.weekdays[static_cast<std::size_t>(date->weekday - 1)] + ", " +
           names.shortMonths[static_cast<std::size_t>(date->month - 1)] + " " +
           Digits(date->day, 1, names) + " " + Digits(date->year, 4, names);
}

std::array<std::string, 10> FactoryLines(const std::string& model, const FactoryRecord& record,
                                         const DateNames& names)
{
    return {
        model,
        "",
        "SN: " + std::to_string(record.serial),
        "Address: " + std::to_string(record.address),
        "",
        "Manufactured on",
        ManufactureDateText(record.year, record.month, record.day, names),
        "",
        "Version: " + VersionText(record.version),
        "Configuration: " + VersionText(record.config),
    };
}

} // namespace k7::rules
