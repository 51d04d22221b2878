/*
 * Copies day names, month names and digits from a QLocale into zero-based arrays.
 */
#include "LocaleDateNames.h"

k7::rules::DateNames LocaleDateNames(const QLocale& locale)
{
    k7::rules::DateNames names;
    // Qt counts days from Monday as 1, so Monday lands in weekdays[0].
    for (int day = 1; day <= 7; ++day)
        names.weekdays[day - 1] = locale.dayName(day, QLocale::LongFormat).toStdString();
    for (int month = 1; month <= 12; ++month)
        names.shortMonths[month - 1] = locale.monthName(month, QLocale::ShortFormat).toStdString();
    for (int digit = 0; digit <= 9; ++digit)
        names.digits[digit] = locale.toString(digit).toStdString();
    return names;
}
