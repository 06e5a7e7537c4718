// SPDX-License-Identifier: GPL-3.0-or-later
#include "Utils/Logging/FileLogger.h"

#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/NoDestructor.h"
#include "Platform/Files/Paths.h"
#include "Platform/Foundation/ISO8601.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vt {

namespace fs = std::filesystem;

namespace {

// Writes the log of a run to a file that is opened once, after the previous run's file has been
// moved aside. Each line is formatted first and then passes through appendLocked under the mutex,
// which also covers the echo to standard output, so both outputs show lines in the same order.
// When the file cannot be opened the descriptor stays negative: appends do nothing, while the echo
// still works. The tail of the previous log is read through a separate descriptor and decoded
// leniently, because reading may begin in the middle of a character.
void writeToStandardOutput(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

std::string_view lastPathComponent(std::string_view path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Decodes UTF-8, replacing each maximal invalid subsequence with U+FFFD, and keeps the last
// `count` code points. The text may start inside a character (it is read from an offset).
std::string lastCodePoints(std::string_view bytes, std::size_t count) {
    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(bytes.size());
    // Offset in `out` at which each decoded code point begins; a replacement counts as one, which
    // lets the tail be cut without decoding again.
    std::vector<std::size_t> starts;
    starts.reserve(bytes.size());

    const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    std::size_t i = 0;
    while (i < bytes.size()) {
        starts.push_back(out.size());
        const unsigned char lead = byteAt(i);
        if (lead < 0x80) {
            out.push_back(static_cast<char>(lead));
            ++i;
            continue;
        }
        std::size_t length = 0;
        // Lead bytes E0, ED, F0 and F4 narrow this range, which rejects overlong forms, surrogates
        // and values above U+10FFFF. E0 80 80, for example, fails at its second byte because 80 is
        // below A0.
        unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead == 0xE0) {
            length = 3, low = 0xA0;
        } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
            length = 3;
        } else if (lead == 0xED) {
            length = 3, high = 0x9F;  // no surrogates
        } else if (lead == 0xF0) {
            length = 4, low = 0x90;
        } else if (lead >= 0xF1 && lead <= 0xF3) {
            length = 4;
        } else if (lead == 0xF4) {
            length = 4, high = 0x8F;  // nothing above U+10FFFF
        }
        // No sequence can start with this byte: a continuation byte (80 to BF), C0, C1, or F5 and
        // above. It alone is consumed, so a cut character's leftover bytes give one replacement
        // each.
        if (length == 0) {
            out.append(replacement);
            ++i;
            continue;
        }
        std::size_t valid = 1;
        while (valid < length && i + valid < bytes.size()) {
            const unsigned char b = byteAt(i + valid);
            const bool ok = valid == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);
            if (!ok) break;
            ++valid;
        }
        if (valid == length) {
            out.append(bytes.substr(i, length));
        } else {
            out.append(replacement);
        }
        // Skips only the bytes that fitted, so the byte that broke the sequence is decoded afresh:
        // E2 82 41 gives one replacement and then "A". `valid` is at least 1, so the loop always
        // advances.
        i += valid;
    }

    if (starts.size() <= count) return out;
    // With 5 code points and a count of 2, the cut is at starts[3], the fourth one.
    return out.substr(starts[starts.size() - count]);
}

FileLogger::FileNames& sharedFileNames() {
    static platform::detail::NoDestructor<FileLogger::FileNames> names;
    return *names;
}

}  // namespace

// A plain assignment without a lock. The names are read when shared() constructs its instance, so
// a later call does not move files already in use.
void FileLogger::setSharedFileNames(FileNames names) { sharedFileNames() = std::move(names); }

FileLogger& FileLogger::shared() {
    // Never destroyed: lines buffered for the log are still flushed through it at exit,
    // after static destructors may have started to run.
    static platform::detail::NoDestructor<FileLogger> instance(platform::Paths::appSupportFolder(), true,
                                                               sharedFileNames());
    return *instance;
}

void FileLogger::log(const std::string& message, std::string_view file, int line) {
    shared().logLine(message, file, line);
}

FileLogger::FileLogger(fs::path folder, bool redirectStandardError)
    : FileLogger(std::move(folder), redirectStandardError, FileNames{}) {}

FileLogger::FileLogger(fs::path folder, bool redirectStandardError, const FileNames& names) {
    // A process here is never sandboxed, and the developer folder is the Application
    // Support one, so there is a single choice of folder.
    logFileURL_ = folder / names.current;
    previousLogFileURL_ = folder / names.previous;

    std::error_code ec;
    fs::create_directories(folder, ec);
    // Removed separately so that, when there is no current log to rename, an older run's log does
    // not remain as the previous one. Errors are ignored here: on a first run neither file exists.
    fs::remove(previousLogFileURL_, ec);
    fs::rename(logFileURL_, previousLogFileURL_, ec);

    // O_TRUNC still gives an empty log if the rename failed and the old file is in place. Mode
    // 0600 lets only the owner read a newly created file.
    fd_ = ::open(logFileURL_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        writeToStandardOutput("❌ Failed to open log file at: " + logFileURL_.string() + "\n");
        return;
    }
    writeHeader();
    // Standard error now shares the open file and its append mode, so its output and the logger's
    // do not overwrite each other. The duplicate lacks close-on-exec, and closing fd_ in the
    // destructor leaves it open.
    if (redirectStandardError) ::dup2(fd_, STDERR_FILENO);
}

FileLogger::~FileLogger() {
    if (fd_ >= 0) ::close(fd_);
}

void FileLogger::writeHeader() {
    const std::string rule(80, '=');
    const std::string header = rule + "\n" +
                               "Plumbrook Application Log\n" +
                               "Started: " + platform::formatLocalTimestamp(platform::Clock::current().now()) + "\n" +
                               "Log File: " + logFileURL_.string() + "\n" +
                               rule + "\n";
    writeRaw(header);
}

void FileLogger::writeRaw(std::string_view text) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Callers of appendLocked must already hold mutex_, which is not recursive; logLine therefore
    // calls it directly instead of going through writeRaw.
    appendLocked(text);
}

void FileLogger::appendLocked(std::string_view bytes) {
    if (fd_ < 0) return;
    // O_APPEND puts every write at the end, after what standard error wrote meanwhile. A
    // failed append (full disk, revoked access) is dropped: logging must never stop the program.
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // A write may take only part of the bytes: if 60 of 100 are written, the loop goes on with
        // the remaining 40, still under the caller's lock.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void FileLogger::logLine(const std::string& message, std::string_view file, int line, Echo echo) {
    const std::string timestamp = platform::formatLocalTimestamp(platform::Clock::current().now());
    std::string text;
    text.reserve(timestamp.size() + message.size() + 48);
    text += '[';
    text += timestamp;
    text += "] [";
    text += lastPathComponent(file);
    text += ':';
    text += std::to_string(line);
    text += "] ";
    text += message;
    text += '\n';

    std::lock_guard<std::mutex> lock(mutex_);
    appendLocked(text);
    if (echo == Echo::none) return;
    std::string shown;
    shown.reserve(message.size() + 1);
    shown += message;
    shown += '\n';
    writeToStandardOutput(shown);
}

std::optional<std::string> FileLogger::previousLogTail(int count) const {
    if (count <= 0) return std::nullopt;
    const int fd = ::open(previousLogFileURL_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;

    const off_t end = ::lseek(fd, 0, SEEK_END);
    const off_t size = end < 0 ? 0 : end;
    // A UTF-8 code point takes at most 4 bytes, so this window holds enough for `count` of them.
    // For a count of 100 and a file of 1000 bytes, reading starts at byte 600; a smaller file than
    // the window is read from its start.
    const off_t window = static_cast<off_t>(count) * 4;
    ::lseek(fd, size < window ? 0 : size - window, SEEK_SET);

    std::string bytes;
    char chunk[16384];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(fd);
    if (bytes.empty()) return std::nullopt;
    return lastCodePoints(bytes, static_cast<std::size_t>(count));
}

}  // namespace vt
