// Exact comparison of layout figures: the in-memory window reports back what
// was set, so a figure that is off by any fraction of a twip is a fault.
#pragma once

#include "ExactSurface.h"

#include <QString>
#include <QTest>

#include <cstdint>

#define QCOMPARE_EXACT(actual, expected)                                                           \
    do {                                                                                           \
        const float actual_ = (actual);                                                            \
        const float expected_ = (expected);                                                        \
        if (!(actual_ == expected_))                                                               \
            QFAIL(qPrintable(QStringLiteral("%1 is %2, expected %3")                               \
                                 .arg(QStringLiteral(#actual))                                     \
                                 .arg(double(actual_), 0, 'g', 10)                                 \
                                 .arg(double(expected_), 0, 'g', 10)));                            \
    } while (0)

// The main window's two layout members, fresh for every test.
struct Members {
    int16_t gap = 0;
    int16_t font = 0;
};

inline CtlRef Ref(Ctl c, int index = 0)
{
    return CtlRef{c, index};
}

inline bool IsMotorChild(int ctl)
{
    return ctl == int(Ctl::imgMotorStatus) || ctl == int(Ctl::lblMotorNumber) ||
           ctl == int(Ctl::lblMotorStatus);
}
