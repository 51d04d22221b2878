// The text rules of the factory record lines and the dialog's placement over
// the main window, kept free of any window so they can be checked directly.
#pragma once

#include <QLocale>
#include <QPointF>
#include <QString>
#include <cstdint>
#include <string>

// Major part, ".", minor part with at least two digits: 261 reads "1.05",
// 456 "1.200"; a negative minor keeps its sign in front: -5 reads "0.-05".
std::string VersionText(int32_t value);

// The date of manufacture as "Thursday, Mar 14 2024" in the locale's names.
// Months and days outside their range carry into years and months; years 0
// to 99 are two-digit years (0-29 the 2000s, 30-99 the 1900s). Values beyond
// 16 bits, or a date outside the years 100 to 9999, give NoValidDateText.
QString ManufactureDateText(int32_t year, int32_t month, int32_t day, const QLocale& locale);

inline const QString NoValidDateText = QStringLiteral("(no valid date)");

// Where the dialog goes, in twips, so that it stands centred over the main
// window's client area: x is the left edge, y the top.
QPointF FactoryDialogPosition(double mainClientW, double mainClientH, double mainLeft,
                              double mainTop, double dialogClientW, double dialogClientH);
