/*
 * Turns a date into a QString through the date rules, and works out a centred dialog origin from
 * plain numbers.
 */
#include "FactoryText.h"

#include "LocaleDateNames.h"

QString ManufactureDateText(int32_t year, int32_t month, int32_t day, const QLocale& locale)
{
    return QString::fromStdString(
        k7::rules::ManufactureDateText(year, month, day, LocaleDateNames(locale)));
}

QPointF FactoryDialogPosition(double mainClientW, double mainClientH, double mainLeft,
                              double mainTop, double dialogClientW, double dialogClientH)
{
    // For a main window 6000 high at 1000 and a dialog 3000 high, top is 3000 - 1500 + 1000 =
    // 2500.
    const double top = mainClientH / 2 - dialogClientH / 2 + mainTop;
    const double left = mainClientW / 2 - dialogClientW / 2 + mainLeft;
    return {left, top};
}
