#include "FactoryText.h"

#include <QDate>
#include <limits>
#include <optional>

namespace {

struct CivilDate {
    int64_t year;
    int64_t month;
    int64_t day;
};

int64_t FloorDiv(int64_t a, int64_t b)
{
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Days since 1970-01-01 in the proleptic Gregorian calendar, with a year 0,
// so carrying never has to step around a missing year.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d)
{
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

// Year, month and day composed the way a date serial does, or nothing when
// the result lies outside the years 100 to 9999.
std::optional<QDate> ComposeDate(int32_t year, int32_t month, int32_t day)
{
    int64_t y = year;
    if (y >= 0 && y <= 99)
        y += y < 30 ? 2000 : 1900;
    const int64_t months = y * 12 + (int64_t{month} - 1);
    const int64_t firstYear = FloorDiv(months, 12);
    const int64_t firstMonth = months - firstYear * 12 + 1;
    const CivilDate date = CivilFromDays(DaysFromCivil(firstYear, firstMonth, 1) + (int64_t{day} - 1));
    if (date.year < 100 || date.year > 9999)
        return std::nullopt;
    return QDate(static_cast<int>(date.year), static_cast<int>(date.month),
                 static_cast<int>(date.day));
}

} // namespace

std::string VersionText(int32_t value)
{
    const int32_t major = value / 256;
    const int32_t minor = value - 256 * major;
    const int32_t digits = minor < 0 ? -minor : minor;
    const std::string minorText = (digits < 10 ? "0" : "") + std::to_string(digits);
    return std::to_string(major) + "." + (minor < 0 ? "-" : "") + minorText;
}

QString ManufactureDateText(int32_t year, int32_t month, int32_t day, const QLocale& locale)
{
    if (!FitsInt16(year) || !FitsInt16(month) || !FitsInt16(day))
        return NoValidDateText;
    const std::optional<QDate> date = ComposeDate(year, month, day);
    if (!date || !date->isValid())
        return NoValidDateText;
    return locale.toString(*date, QStringLiteral("dddd, MMM d yyyy"));
}

QPointF FactoryDialogPosition(double mainClientW, double mainClientH, double mainLeft,
                              double mainTop, double dialogClientW, double dialogClientH)
{
    const double top = mainClientH / 2 - dialogClientH / 2 + mainTop;
    const double left = mainClientW / 2 - dialogClientW / 2 + mainLeft;
    return {left, top};
}
