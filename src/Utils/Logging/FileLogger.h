// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vt {

// The log file of the current run. Creating a logger rotates the previous run's file to
// "plumbrook-previous.log", starts a fresh "plumbrook.log" with a header and, for the
// shared instance, sends the process's standard error into it.
//
// Lines from any thread stay whole and in call order: each line is formatted first and
// then appended with one write under a lock to an append-only descriptor.
class FileLogger {
public:
    static constexpr const char* logFileName = "plumbrook.log";
    static constexpr const char* previousLogFileName = "plumbrook-previous.log";

    // The names of a run's log and of the one before it, beside each other in the folder.
    struct FileNames {
        std::string current = logFileName;
        std::string previous = previousLogFileName;
    };
    // Names the shared logger's files; only before its first use. A program that runs beside
    // the application (the sync tool) keeps a log of its own, so that its start never rotates
    // the running application's log away from its crash notes and feedback.
    static void setSharedFileNames(FileNames names);

    // The process-wide logger in Application Support/Plumbrook; created once, on first use,
    // and never destroyed (the buffered log still writes through it at exit).
    static FileLogger& shared();

    // Appends one line with the caller's location through the shared logger.
    static void log(const std::string& message, std::string_view file, int line);

    // A logger of its own in `folder` (created when missing). Tests pass false for
    // `redirectStandardError` so that the test process keeps its own standard error.
    FileLogger(std::filesystem::path folder, bool redirectStandardError);
    FileLogger(std::filesystem::path folder, bool redirectStandardError, const FileNames& names);
    ~FileLogger();
    FileLogger(const FileLogger&) = delete;
    FileLogger& operator=(const FileLogger&) = delete;

    enum class Echo { toStandardOutput, none };
    // "[yyyy-MM-dd HH:mm:ss.SSS] [File.cpp:42] message" into the file, and unless told
    // otherwise the message alone to standard output.
    void logLine(const std::string& message, std::string_view file, int line, Echo echo = Echo::toStandardOutput);

    // Appends the text unchanged; nothing when the file could not be opened.
    void writeRaw(std::string_view text);

    // The last `count` characters of the previous run's log (counted as code points);
    // nothing for a count of zero or less, or a missing or empty previous log.
    std::optional<std::string> previousLogTail(int count) const;

    const std::filesystem::path& logFileURL() const { return logFileURL_; }
    const std::filesystem::path& previousLogFileURL() const { return previousLogFileURL_; }
    bool isOpen() const { return fd_ >= 0; }

private:
    void writeHeader();
    void appendLocked(std::string_view bytes);

    std::filesystem::path logFileURL_;
    std::filesystem::path previousLogFileURL_;
    int fd_ = -1;
    std::mutex mutex_;
};

}  // namespace vt
