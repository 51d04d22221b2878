/*
 * Lets a thread sleep until a deadline while others can end the sleep early through a counter. The
 * sleeper takes a Ticket() first, then picks its deadline, then calls SleepUntil(). Wake() changes
 * the counter, so a wake that lands in between makes the sleep return at once.
 */
#include "Wakeup.h"

#if defined(__linux__)
#include <climits>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace k7 {

#if defined(__linux__)

namespace {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) &&
                  std::atomic<uint32_t>::is_always_lock_free,
              "the futex is the atomic's own word");

uint32_t* Word(std::atomic<uint32_t>& word)
{
    return reinterpret_cast<uint32_t*>(&word);
}

} // namespace

void Wakeup::SleepUntil(uint32_t ticket, std::chrono::steady_clock::time_point until)
{
    // The steady clock is CLOCK_MONOTONIC, the futex's clock for an absolute deadline.
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(until.time_since_epoch()).count();
    if (ns <= 0)
        return;
    // 2500000000 ns becomes 2 s and 500000000 ns.
    const timespec deadline{static_cast<time_t>(ns / 1000000000),
                            static_cast<long>(ns % 1000000000)};
    // The kernel compares the word with the ticket before it sleeps. The result is ignored, since
    // a timeout, a signal and a mismatch alike send the caller back to look.
    syscall(SYS_futex, Word(word_), FUTEX_WAIT_BITSET_PRIVATE, ticket, &deadline, nullptr,
            FUTEX_BITSET_MATCH_ANY);
}

void Wakeup::Wake()
{
    word_.fetch_add(1);
    syscall(SYS_futex, Word(word_), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

#else

void Wakeup::SleepUntil(uint32_t ticket, std::chrono::steady_clock::time_point until)
{
    std::unique_lock held(mutex_);
    changed_.wait_until(held, until, [&] { return word_.load() != ticket; });
}

void Wakeup::Wake()
{
    {
        // Counted under the mutex, so the change cannot fall between the sleeper's check and its
        // wait.
        const std::lock_guard held(mutex_);
        word_.fetch_add(1);
    }
    changed_.notify_all();
}

#endif

} // namespace k7
