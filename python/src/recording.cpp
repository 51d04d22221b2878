/*
 * Records one K7 by keeping a current sample up to date and writing it out whenever something
 * changes. The device's event sink only queues events under the mutex; a writer thread takes them
 * in batches, applies each to the sample, passes the result through the capture, which decides
 * what is kept, and hands that to the recorder. The constructor installs the sink, writes the
 * first sample and only then starts the thread. Stop undoes this in turn: it joins the thread,
 * removes the sink and closes the file.
 */
#include "recording.h"

#include <algorithm>

#include "Events.h"

namespace k7py {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto LookEvery = std::chrono::seconds(1);

int64_t SteadyNs(Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

} // namespace

Recording::Recording(k7::Device& device, RecordingOptions options)
    : device_(device), recorder_(options.kind, options.info, options.output),
      capture_(options.capture), start_(Clock::now())
{
    // With a trigger the duration runs from the trigger, so the capture ends itself.
    end_ = options.capture.durationNs > 0 && !options.capture.trigger
               ? start_ + std::chrono::nanoseconds(options.capture.durationNs)
               : Clock::time_point::max();
    // The sink first, so no event falls between the first look and the stream.
    device_.SetEventSink([this](const k7::Event& event) {
        {
            const std::lock_guard held(mutex_);
            events_.push_back(event);
        }
        arrived_.notify_one();
    });
    const k7::State state = device_.state();
    current_.inputs = state.inputs;
    // The K7's byte has a 0 where an output is ON, the sample a 1: 0xFE becomes 0x01.
    if (state.outputs)
        current_.outputs = uint8_t(~*state.outputs);
    if (state.motors)
        k7rec::SetMotors(current_, *state.motors);
    current_.failed = state.failure.has_value();
    std::vector<k7rec::Sample> kept;
    capture_.Add(current_, kept);
    for (const k7rec::Sample& s : kept)
        ok_ = recorder_.Write(s) && ok_;
    // Started last: from here until Stop joins it, the sample, the capture and the recorder belong
    // to this thread and are used without the mutex.
    writer_ = std::thread([this] { Run(); });
}

Recording::~Recording()
{
    Stop();
}

void Recording::Apply(const k7::Event& event)
{
    k7rec::Apply(current_, event);
}

void Recording::Look(int64_t timeNs, std::vector<k7rec::Sample>& out)
{
    // Time never runs backwards in the file: an event stamped 5 ms that is handled after a look at
    // 7 ms is recorded at 7 ms.
    current_.timeNs = std::max(current_.timeNs, timeNs);
    out.push_back(current_);
    // The restart mark and the failure text belong to one sample only; `failed` stays set until a
    // restart clears it.
    current_.restart = false;
    current_.failure.clear();
}

// A look for each event, one a second beside them (the flush and rotation go
// by its time) and one at the end: the file grows with changes, not with time.
void Recording::Run()
{
    const int64_t origin = SteadyNs(start_);
    Clock::time_point nextLook = start_ + LookEvery;
    std::vector<k7rec::Sample> taken, kept;
    std::unique_lock held(mutex_);
    while (ok_ && !capture_.Done()) {
        arrived_.wait_until(held, std::min(nextLook, end_),
                            [&] { return stopping_ || !events_.empty(); });
        std::deque<k7::Event> batch;
        // Taken in one swap, so the sink is not held up while the batch is written.
        batch.swap(events_);
        const bool stop = stopping_;
        held.unlock();
        const Clock::time_point now = Clock::now();
        taken.clear();
        for (const k7::Event& event : batch) {
            Apply(event);
            Look(int64_t(event.timestampNs) - origin, taken);
        }
        const bool last = stop || now >= end_;
        const bool second = now >= nextLook;
        // At the end of the duration the look is asked for at end_ itself: a 2 s recording that
        // wakes at 2.003 s closes at 2.000 s. After Stop it takes the present time.
        if (last || second)
            Look(SteadyNs(last && !stop ? end_ : now) - origin, taken);
        if (second)
            nextLook = now + LookEvery;
        for (const k7rec::Sample& s : taken)
            capture_.Add(s, kept);
        for (const k7rec::Sample& s : kept)
            ok_ = recorder_.Write(s) && ok_;
        kept.clear();
        if (second)
            ok_ = recorder_.Flush() && ok_;
        held.lock();
        if (last)
            break;
    }
    // Both ways out of the loop hold the mutex here, as running() needs.
    finished_ = true;
}

bool Recording::Stop()
{
    {
        const std::lock_guard held(mutex_);
        stopping_ = true;
    }
    arrived_.notify_one();
    // Only the first call finds a thread to join. The sink refers to this object and has to be
    // gone before the object is.
    if (writer_.joinable()) {
        writer_.join();
        device_.SetEventSink({});
        ok_ = recorder_.Close() && ok_;
        const std::lock_guard held(mutex_);
        files_ = recorder_.Files();
        error_ = recorder_.Error();
    }
    return ok_;
}

bool Recording::running() const
{
    const std::lock_guard held(mutex_);
    return !finished_;
}

std::string Recording::error() const
{
    const std::lock_guard held(mutex_);
    return error_;
}

std::vector<std::string> Recording::files() const
{
    const std::lock_guard held(mutex_);
    return files_;
}

} // namespace k7py
