// SPDX-License-Identifier: GPL-3.0-or-later
#include "Utils/Logging/BufferedLogger.h"

#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Dispatch/NoDestructor.h"
#include "Platform/System/ProcessEnd.h"
#include "Utils/Logging/FileLogger.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace vt {

struct BufferedLogger::State {
    FileLogger* fileLogger = nullptr;  // null: the shared file logger, resolved at flush
    platform::QueuePtr queue;
    std::unique_ptr<platform::DispatchTimer> timer;
    std::vector<std::string> buffer;   // touched only on `queue`

    void flush();
};

// Runs on `queue`.
void BufferedLogger::State::flush() {
    if (buffer.empty()) return;
    std::vector<std::string> messages;
    messages.swap(buffer);

    std::string joined;
    for (const auto& message : messages) {
        if (!joined.empty()) joined += '\n';
        joined += message;
    }
    joined += '\n';
    std::fwrite(joined.data(), 1, joined.size(), stdout);
    std::fflush(stdout);

    FileLogger& target = fileLogger ? *fileLogger : FileLogger::shared();
    constexpr int flushLine = __LINE__;
    // The batch is on standard output already, in one write.
    for (const auto& message : messages) target.logLine(message, __FILE__, flushLine, FileLogger::Echo::none);
}

BufferedLogger& BufferedLogger::shared() {
    // Never destroyed, like the file logger it writes through.
    static platform::detail::NoDestructor<BufferedLogger> instance(UseSharedFileLogger{});
    static const bool exitHookRegistered = [] {
        // Bring up the clock and the queue's threads before registering the exit hook, so
        // that anything of theirs torn down at exit goes only after the hook has run.
        (void)platform::Clock::current();
        instance->flushNow();
        // Lines queued in the last second before a normal exit would otherwise be lost.
        platform::atProcessEnd([] { BufferedLogger::shared().flushNow(); });
        return true;
    }();
    (void)exitHookRegistered;
    return *instance;
}

BufferedLogger::BufferedLogger(UseSharedFileLogger) : BufferedLogger(static_cast<FileLogger*>(nullptr)) {}

BufferedLogger::BufferedLogger(FileLogger* fileLogger) : state_(std::make_shared<State>()) {
    state_->fileLogger = fileLogger;
    state_->queue = platform::DispatchQueue::serial("com.plumbrook.bufferedlogger", platform::QoS::utility);
    std::weak_ptr<State> weak = state_;
    state_->timer = std::make_unique<platform::DispatchTimer>(state_->queue, [weak] {
        if (auto state = weak.lock()) state->flush();
    });
    state_->timer->schedule(platform::Duration(1.0), platform::Duration(1.0), platform::Duration(0));
}

BufferedLogger::~BufferedLogger() {
    state_->timer->cancel();
    // Let a flush that is running finish before the file logger may go away.
    state_->queue->sync([] {});
}

void BufferedLogger::log(std::string message) {
    std::weak_ptr<State> weak = state_;
    state_->queue->async([weak, message = std::move(message)]() mutable {
        if (auto state = weak.lock()) state->buffer.push_back(std::move(message));
    });
}

void BufferedLogger::flushNow() {
    state_->queue->sync([state = state_] { state->flush(); });
}

}  // namespace vt
