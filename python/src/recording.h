// A recording of one K7 from Python: the recorder's writer fed from the
// device's own events on a thread of its own, so the program's reading of
// edges goes on beside it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "Recorder.h"
#include "Trigger.h"
#include "k7/Device.h"

namespace k7py {

struct RecordingOptions {
    k7rec::FormatKind kind = k7rec::FormatKind::Vcd;
    k7rec::CaptureInfo info;
    k7rec::OutputOptions output;
    k7rec::CaptureOptions capture;
};

class Recording {
public:
    Recording(k7::Device& device, RecordingOptions options);
    ~Recording();
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    // Ends the capture and the file; again does nothing. False when a write failed.
    bool Stop();
    // False once the capture ended by itself (its duration, a failed write).
    bool running() const;
    // What failed, and the files written: known once stopped.
    std::string error() const;
    std::vector<std::string> files() const;

private:
    void Run();
    void Apply(const k7::Event& event);
    void Look(int64_t timeNs, std::vector<k7rec::Sample>& out);

    k7::Device& device_;
    k7rec::Recorder recorder_;
    k7rec::Capture capture_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point end_;
    k7rec::Sample current_;

    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<k7::Event> events_;
    bool stopping_ = false;
    bool finished_ = false;
    bool ok_ = true;
    std::string error_;
    std::vector<std::string> files_;
    std::thread writer_;
};

} // namespace k7py
