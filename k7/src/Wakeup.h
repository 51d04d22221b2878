// The poll thread's sleep until a deadline, cut short by another thread. One
// system call a sleep: a condition variable would also take the poll thread's
// lock back marked as contended, and so release it with a second call.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#if !defined(__linux__)
#include <condition_variable>
#include <mutex>
#endif

namespace k7 {

class Wakeup {
public:
    // Taken before the sleep's deadline is chosen: a Wake() after it ends the sleep.
    uint32_t Ticket() const { return word_.load(); }
    // Until `until`, a Wake() since `ticket`, or earlier; the caller looks again either way.
    void SleepUntil(uint32_t ticket, std::chrono::steady_clock::time_point until);
    void Wake();

private:
    std::atomic<uint32_t> word_{0};
#if !defined(__linux__)
    std::mutex mutex_;
    std::condition_variable changed_;
#endif
};

} // namespace k7
