// A value from outside as the log and error messages quote it: one line, and
// never a long one, whatever a file, a client or the broker sent.
#pragma once

#include <QString>

namespace gateway {

inline constexpr qsizetype ShownChars = 64;

inline QString Shown(const QString& text)
{
    QString shown = text.left(ShownChars);
    for (QChar& c : shown)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char('?');
    if (text.size() > shown.size())
        shown += QStringLiteral("...");
    return shown;
}

} // namespace gateway
