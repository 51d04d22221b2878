// Where the main window's hand cursor picture comes from.
#pragma once

#include <QString>

// hand.ico in the working directory, else the copy installed with the program;
// when neither exists the controls fall back to the system's pointing hand.
QString HandCursorFile(const QString& programDir);
