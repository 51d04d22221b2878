// A recording's sample kept up to date by libk7's events, the same way for
// every program that records.
#pragma once

#include "Sample.h"
#include "k7/Event.h"

namespace k7rec {

// The sample after `event`; a failure keeps the call, its code and the
// driver's text, a restart marks the sample that follows it.
void Apply(Sample& sample, const k7::Event& event);

// The two motors of a raw motor byte into the sample.
void SetMotors(Sample& sample, uint8_t raw);

} // namespace k7rec
