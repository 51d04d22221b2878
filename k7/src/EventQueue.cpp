/*
 * Hands events from a producing thread to readers in order, under one mutex. Push() numbers an
 * event, shows it to the sink and queues it; Take() returns at once with what is there, while
 * Wait() sleeps until something is queued or the queue is closed. The descriptor is raised when an
 * event goes in and lowered when a take leaves the queue empty, so it can be polled in place of
 * waiting.
 */
#include "EventQueue.h"

#include <stdexcept>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/eventfd.h>
#include <unistd.h>
#endif

namespace k7 {

uint64_t NowNs()
{
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// A size of 0 becomes 1, so the newest event always has room.
EventQueue::EventQueue(std::size_t size) : size_(size == 0 ? 1 : size)
{
#if defined(_WIN32)
    // Manual reset, since the event must stay set until Lower() rather than be cleared by the
    // first wait.
    signal_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (signal_ == nullptr)
#else
    signal_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (signal_ < 0)
#endif
        throw Error("libk7: no event descriptor could be made");
}

EventQueue::~EventQueue()
{
#if defined(_WIN32)
    CloseHandle(signal_);
#else
    close(signal_);
#endif
}

void EventQueue::Raise()
{
    // raised_ mirrors the descriptor, so a burst of pushes costs one system call; mutex_ must be
    // held here.
    if (raised_)
        return;
    raised_ = true;
#if defined(_WIN32)
    SetEvent(signal_);
#else
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(signal_, &one, sizeof one);
#endif
}

void EventQueue::Lower()
{
    if (!raised_)
        return;
    raised_ = false;
#if defined(_WIN32)
    ResetEvent(signal_);
#else
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t read_ = read(signal_, &count, sizeof count);
#endif
}

void EventQueue::Push(Event event)
{
    {
        const std::lock_guard lock(mutex_);
        // Numbers are given before anything is dropped, so a reader sees a loss as a gap: with
        // size 2, three unread pushes leave 2 and 3.
        event.sequence = ++sequence_;
        if (event.line >= 1 && event.line <= Lines) {
            uint64_t* counts = event.kind == EventKind::Input ? inputSequence_ : outputSequence_;
            event.lineSequence = ++counts[event.line - 1];
        }
        // The sink runs under the lock and so sees events in sequence order, even ones dropped
        // later; it must not call this queue, whose mutex is not recursive.
        if (sink_)
            sink_(event);
        if (events_.size() >= size_) {
            events_.pop_front();
            ++overflows_;
        }
        events_.push_back(std::move(event));
        Raise();
    }
    arrived_.notify_all();
}

std::vector<Event> EventQueue::TakeLocked(std::size_t max)
{
    std::vector<Event> taken;
    while (!events_.empty() && taken.size() < max) {
        taken.push_back(std::move(events_.front()));
        events_.pop_front();
    }
    if (events_.empty())
        Lower();
    return taken;
}

std::vector<Event> EventQueue::Take(std::size_t max)
{
    const std::lock_guard lock(mutex_);
    return TakeLocked(max);
}

std::vector<Event> EventQueue::Wait(std::optional<std::chrono::nanoseconds> timeout,
                                    std::size_t max)
{
    std::unique_lock lock(mutex_);
    const auto ready = [this] { return !events_.empty() || closed_; };
    if (!timeout)
        arrived_.wait(lock, ready);
    else if (!arrived_.wait_for(lock, *timeout, ready))
        throw TimeoutError("no event within the time given");
    // What was queued before the close is still handed out.
    if (events_.empty())
        throw ClosedError("the K7 was closed");
    return TakeLocked(max);
}

void EventQueue::Resize(std::size_t size)
{
    const std::lock_guard lock(mutex_);
    size_ = size == 0 ? 1 : size;
    while (events_.size() > size_) {
        events_.pop_front();
        ++overflows_;
    }
}

void EventQueue::SetSink(std::function<void(const Event&)> sink)
{
    const std::lock_guard lock(mutex_);
    sink_ = std::move(sink);
}

void EventQueue::Close()
{
    {
        const std::lock_guard lock(mutex_);
        // Set under the mutex, so that a waiter cannot check it and then miss the notification.
        closed_ = true;
    }
    arrived_.notify_all();
}

uint64_t EventQueue::overflows() const
{
    const std::lock_guard lock(mutex_);
    return overflows_;
}

} // namespace k7
