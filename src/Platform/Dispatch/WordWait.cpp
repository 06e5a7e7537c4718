// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Dispatch/WordWait.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>

namespace vt::platform {

namespace {

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
              std::atomic<std::uint32_t>::is_always_lock_free);

// About ten microseconds of pauses: long enough for a band finishing on another processor,
// short enough to cost nothing when the wait is longer.
constexpr int kSpins = 256;

void* address(const std::atomic<std::uint32_t>& word) {
    return const_cast<std::atomic<std::uint32_t>*>(&word);
}

void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

}  // namespace

void waitWhileEqual(const std::atomic<std::uint32_t>& word, std::uint32_t expected) {
    for (int i = 0; i < kSpins; ++i) {
        if (word.load(std::memory_order_acquire) != expected) return;
        relax();
    }
    // The kernel sleeps only while the word still holds `expected`, so a change (and its
    // wake) between the load and the call is not missed; a spurious return loops.
    while (word.load(std::memory_order_acquire) == expected)
        ::syscall(SYS_futex, address(word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void wakeAllWaiting(const std::atomic<std::uint32_t>& word) { wakeWaiting(word, INT_MAX); }

void wakeWaiting(const std::atomic<std::uint32_t>& word, int count) {
    ::syscall(SYS_futex, address(word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

}  // namespace vt::platform
