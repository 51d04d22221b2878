// The pictures and colours the main window and its dialogs show alike.
#pragma once

#include <QColor>

namespace dialogs {

// An output or input that is on, and one that is off.
inline const QColor OnColour(0, 255, 0);
inline const QColor OffColour(255, 0, 0);

// A motor's state picture, indexed by its state: off, forward, reverse,
// both direction lines.
inline const char* const MotorStatePictures[4] = {":/icons/arrow_down.ico",
                                                  ":/icons/arrow_right.ico",
                                                  ":/icons/arrow_left.ico", ":/icons/arrow_up.ico"};

} // namespace dialogs
