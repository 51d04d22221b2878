// The user's locale's day and month names and digits, for the factory
// record's date line, taken from Qt so both programs read dates alike.
#pragma once

#include <QLocale>

#include "FactoryRecord.h"

k7::rules::DateNames LocaleDateNames(const QLocale& locale);
