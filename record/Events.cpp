#include "Events.h"

#include <string>

#include "k7/Vocabulary.h"

namespace k7rec {

void SetMotors(Sample& sample, uint8_t raw)
{
    for (int m = 1; m <= Motors; ++m)
        sample.motors[m - 1] = uint8_t(k7::MotorOf(raw, m));
}

void Apply(Sample& sample, const k7::Event& event)
{
    switch (event.kind) {
    case k7::EventKind::Input:
        sample.inputs = event.value;
        break;
    case k7::EventKind::OutputsWritten:
    case k7::EventKind::PulseEnded:
        // The recording shows an output at 1 while it is ON; the K7's byte has it at 0.
        sample.outputs = uint8_t(~event.value);
        break;
    case k7::EventKind::MotorsWritten:
        SetMotors(sample, event.value);
        break;
    case k7::EventKind::Failed:
        sample.failure = event.call + " returned " + std::to_string(event.code) +
                         (event.text.empty() ? "" : ": " + event.text);
        sample.failed = true;
        break;
    case k7::EventKind::Restarted:
        sample.restart = true;
        sample.failed = false;
        break;
    case k7::EventKind::Polled: // a recorder never asks for these
        break;
    }
}

} // namespace k7rec
