// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vt {

inline constexpr const char* crashNoteFileName = "pending_crash.txt";

// Crash capture: an uncaught C++ exception or one of six fatal signals (SIGSEGV, SIGBUS,
// SIGILL, SIGABRT, SIGFPE, SIGTRAP) leaves a plain-text note, "pending_crash.txt" in
// Application Support/Plumbrook, that the next launch reports (CrashReport.h).
//
// Everything the signal handler needs (the note's path, the image line, the previous
// actions, the backtrace machinery) is prepared here, so that after a fault it only opens,
// writes, closes, restores and raises.

// Application Support/Plumbrook/pending_crash.txt, creating the folders; none when
// Application Support cannot be made.
std::optional<std::filesystem::path> crashNoteURL();

// "\nimage: <path>\nload address: 0x<header> (slide 0x<slide>)" of the main executable, or
// empty when the loader knows none.
std::string mainImageInfo();

// Installs the handlers (once per process; a second call only sends a note again) and
// then sends the previous run's note (sendPendingCrashReport). Main thread, at launch.
void installCrashHandlers();

// Installs the handlers without looking for an earlier note: for children that are made
// to crash in the tests.
bool installCrashHandlersOnly();
// Whether this process's signal handlers are in.
bool crashHandlersInstalled();

// Gives the calling thread an alternate signal stack, so that a stack overflow still
// reaches the handler. Queue threads get one through the queue thread set-up.
void installAlternateSignalStack();

// The exception note; the handler writes it and logs the crash directly.
std::string exceptionNoteText(const std::string& name, const std::optional<std::string>& reason,
                              const std::string& userInfo, const std::vector<std::string>& callStack);
void handleUncaughtException(const std::string& name, const std::optional<std::string>& reason,
                             const std::string& userInfo, const std::vector<std::string>& callStack);

// Signal context only uses these two.
void writeSignalNote(const char* path, int signal, bool append) noexcept;
void writeDecimal(int fd, std::int64_t value) noexcept;

}  // namespace vt
