// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <string>

namespace vt {

class FileLogger;

// The cheap log call for hot paths and background work: `log` only queues the message on
// the logger's serial queue; a one-second timer on that queue writes the queued messages
// through the file logger, all with the flush's own location and time.
class BufferedLogger {
    struct UseSharedFileLogger {};

public:
    // The process-wide logger, writing through FileLogger::shared() (created by the first
    // flush that has something to write). Lines still queued at normal exit are flushed then.
    static BufferedLogger& shared();

    // A logger of its own writing through `fileLogger`, which must outlive it.
    explicit BufferedLogger(FileLogger& fileLogger) : BufferedLogger(&fileLogger) {}
    ~BufferedLogger();
    BufferedLogger(const BufferedLogger&) = delete;
    BufferedLogger& operator=(const BufferedLogger&) = delete;

    void log(std::string message);

    // Writes everything queued so far, and waits for it. Used at exit and at termination.
    void flushNow();

    // The shared instance's constructor (the tag cannot be named outside).
    explicit BufferedLogger(UseSharedFileLogger);

private:
    explicit BufferedLogger(FileLogger* fileLogger);

    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace vt
