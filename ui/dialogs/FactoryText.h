// The factory record's date line in a Qt locale, and the dialog's placement
// over the main window, kept free of any window so they can be checked directly.
#pragma once

#include <QLocale>
#include <QPointF>
#include <QString>
#include <cstdint>

#include "FactoryRecord.h"

using k7::rules::VersionText;

// The date of manufacture as "Thursday, Mar 14 2024" in the locale's names.
QString ManufactureDateText(int32_t year, int32_t month, int32_t day, const QLocale& locale);

inline const QString NoValidDateText = QString::fromUtf8(k7::rules::NoValidDate);

// Where the dialog goes, in twips, so that it stands centred over the main
// window's client area: x is the left edge, y the top.
QPointF FactoryDialogPosition(double mainClientW, double mainClientH, double mainLeft,
                              double mainTop, double dialogClientW, double dialogClientH);
