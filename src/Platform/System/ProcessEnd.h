// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace vt::platform {

// Registers work that must run however the process ends normally: through exit() and through
// endProcess(). Typically a flush of what is still pending to disk.
void atProcessEnd(void (*handler)());

// Waits for the writes the user asked for (PendingWrites::shared()) up to the bound, and
// reports what it gives up on. The bound counts from the first call: a later call (endProcess
// makes one) waits only for what was queued meanwhile, and not at all after one gave up.
// True when everything was written.
bool finishPendingWrites();

// Runs finishPendingWrites, then the atProcessEnd handlers (up to a bound of their own), flushes
// the C streams and ends the process without running the destructors of static objects, which
// worker threads that are still finishing may use.
[[noreturn]] void endProcess(int status);

// From this call on, exit() ends the process as endProcess does, with exit's status: a
// library that calls exit (Qt's display connection lost at logout) would otherwise end it
// with the user's writes still queued. Call it once the services are made: exit destroys
// static objects made after this call before it gets here.
void endProcessOnExit();

// Where the process end says what it gave up waiting for; standard error unless set (the app
// writes it to its log).
void setProcessEndReporter(std::function<void(const std::string&)> reporter);

// How long the end waits for the pending writes, and then for the handlers.
inline constexpr std::chrono::milliseconds kPendingWritesBound{10000};
inline constexpr std::chrono::milliseconds kEndHandlersBound{5000};
// Test hook: a shorter wait for the pending writes.
void setPendingWritesBound(std::chrono::milliseconds bound);

}  // namespace vt::platform
