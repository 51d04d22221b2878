// How long a test lets the machine take before it calls a wait failed. Every
// bound a test sets on wall time goes through Deadline(), so one scale
// stretches them all: larger in the sanitizer build, whose code runs several
// times slower, and raised by K7_DEADLINE_SCALE on a loaded machine.
#pragma once

#include <QtGlobal>

#ifndef K7_DEADLINE_SCALE
#define K7_DEADLINE_SCALE 1
#endif

namespace k7test {

inline int DeadlineScale()
{
    bool set = false;
    const int scale = qEnvironmentVariableIntValue("K7_DEADLINE_SCALE", &set);
    return set && scale > 0 ? scale : K7_DEADLINE_SCALE;
}

// `ms` on an unloaded machine with a normal build, scaled.
inline int Deadline(int ms)
{
    return ms * DeadlineScale();
}

} // namespace k7test
