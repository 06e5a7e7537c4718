// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cstdint>

namespace vt::platform {

// Waiting on a 32-bit atomic word through the kernel's futex, for threads a frame waits on.
// std::atomic::wait spins by calling sched_yield before it sleeps, and a yield gives the
// processor to any other runnable thread of the machine for that thread's whole slice: beside
// busy processes a frame's caller lost milliseconds to each. These spin a few microseconds
// (the word usually changes within a band's time) and then sleep until woken.

// Returns once `word` no longer holds `expected` (at once when it does not).
void waitWhileEqual(const std::atomic<std::uint32_t>& word, std::uint32_t expected);
// Wakes every thread waiting on `word`; call after changing it.
void wakeAllWaiting(const std::atomic<std::uint32_t>& word);
// Wakes at most `count` of them.
void wakeWaiting(const std::atomic<std::uint32_t>& word, int count);

}  // namespace vt::platform
