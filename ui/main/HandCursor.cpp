/*
 * Tests the disk for both copies and yields the bare relative name unless only the installed one
 * exists.
 */
#include "HandCursor.h"

#include <QFileInfo>

QString HandCursorFile(const QString& programDir)
{
    const QString here = QStringLiteral("hand.ico");
    const QString installed = programDir + QStringLiteral("/" K7_DATA_FROM_PROGRAM "/hand.ico");
    return QFileInfo::exists(here) || !QFileInfo::exists(installed) ? here : installed;
}
