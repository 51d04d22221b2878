// The device's events between the thread that makes them and the caller that
// reads them: bounded, counting what it had to drop, and signalling one
// descriptor while anything is queued.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "k7/Device.h"
#include "k7/Event.h"

namespace k7 {

class EventQueue {
public:
    explicit EventQueue(std::size_t size);
    ~EventQueue();
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;

    // Numbers the event (global and, with a line, per line) and queues it.
    void Push(Event event);
    std::vector<Event> Take(std::size_t max);
    std::vector<Event> Wait(std::optional<std::chrono::nanoseconds> timeout, std::size_t max);
    void Resize(std::size_t size);
    void SetSink(std::function<void(const Event&)> sink);
    // Wakes every waiter with ClosedError, and any later one at once.
    void Close();
    uint64_t overflows() const;
    Descriptor descriptor() const { return signal_; }

private:
    void Raise();
    void Lower();
    std::vector<Event> TakeLocked(std::size_t max);

    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<Event> events_;
    std::function<void(const Event&)> sink_;
    std::size_t size_;
    uint64_t overflows_ = 0;
    uint64_t sequence_ = 0;
    // Input lines and output lines count apart.
    uint64_t inputSequence_[Lines] = {};
    uint64_t outputSequence_[Lines] = {};
    bool raised_ = false;
    bool closed_ = false;
    Descriptor signal_;
};

uint64_t NowNs();

} // namespace k7
