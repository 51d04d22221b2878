// What the benchmark does to a running panel from outside: drive its bus
// through the simulator's own interface, time its screen, and time its start.
#pragma once

#include <QStringList>

namespace drive {

// The K7 that the panel serves in every scenario.
inline constexpr int Serial = 417;

// Changes the inputs once per poll for `seconds`, each change half a poll
// period after the panel's latest poll, alternating between two words that
// differ in every bit. Prints how many changes it made.
int ChangeEveryPoll(double seconds);

// `count` single-input changes, each timed from the bus write to the input
// box showing its new colour on the screen. Prints the median and the 95th
// percentile in milliseconds.
int TimeInputToPixels(int count);

// Where to click the first output box and the first motor's picture.
int LocateControls();

} // namespace drive
