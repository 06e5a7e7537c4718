// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/Store/LevelChangeLog.h"

#include "Platform/Files/FileDescriptor.h"
#include "Platform/Foundation/UUID.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <memory>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace vt {

namespace fs = std::filesystem;

namespace {

// Version 1 had no boot: its records are not trusted, and the next writer or reader replaces them.
constexpr std::string_view headerTag = "vantrel-level-changes 2";
constexpr std::string_view noGeneration = "-";
constexpr std::string_view unknownBoot = "-";
constexpr std::size_t folderNameLength = 64;
constexpr std::size_t headerReadLimit = 256;

// The record's lock, held while this lives; released by the kernel however the process ends.
class HeldLock {
public:
    explicit HeldLock(const fs::path& file) : fd_(open(file)) {
        if (fd_.get() < 0) return;
        int rc;
        while ((rc = ::flock(fd_.get(), LOCK_EX)) != 0 && errno == EINTR) {
        }
        held_ = rc == 0;
    }
    bool held() const { return held_; }

private:
    static int open(const fs::path& file) {
        const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != ENOENT) return fd;
        // A cache folder emptied by hand.
        std::error_code ignored;
        fs::create_directories(file.parent_path(), ignored);
        return ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    }

    platform::FileDescriptor fd_;
    bool held_ = false;
};

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool readAll(int fd, std::int64_t offset, std::int64_t length, std::string& out) {
    out.resize(static_cast<std::size_t>(length));
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset) + done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string headerLine(const std::string& generation, std::string_view previous, std::string_view boot) {
    return std::string(headerTag) + " " + generation + " " + std::string(previous) + " " + std::string(boot) + "\n";
}

bool isFolderName(std::string_view name) {
    return name.size() == folderNameLength && std::all_of(name.begin(), name.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// "<name> <size>[,<size>…]"; false for anything else.
bool parseLine(std::string_view line, LevelChangeLog::Changes& changes) {
    const auto space = line.find(' ');
    if (space == std::string_view::npos || !isFolderName(line.substr(0, space))) return false;
    std::vector<Resolution> levels;
    std::string_view sizes = line.substr(space + 1);
    while (true) {
        const auto comma = sizes.find(',');
        const std::string_view piece = sizes.substr(0, comma);
        int size = 0;
        const auto [after, error] = std::from_chars(piece.data(), piece.data() + piece.size(), size);
        const auto level = resolutionFromRawValue(size);
        if (error != std::errc() || after != piece.data() + piece.size() || !level) return false;
        levels.push_back(*level);
        if (comma == std::string_view::npos) break;
        sizes.remove_prefix(comma + 1);
    }
    auto& noted = changes[std::string(line.substr(0, space))];
    for (Resolution level : levels)
        if (std::find(noted.begin(), noted.end(), level) == noted.end()) noted.push_back(level);
    return true;
}

// One of the record's files, open, with its header read.
struct OpenFile {
    std::unique_ptr<platform::FileDescriptor> fd;
    std::string generation;
    std::string previous;
    std::string boot;
    std::int64_t headerEnd = 0;
    std::int64_t size = 0;

    // The lines in [from, size); false when any cannot be read, the last one included when the
    // write that was adding it never finished.
    bool readSpan(std::int64_t from, LevelChangeLog::Changes& changes) const {
        if (from < headerEnd || from > size) return false;
        std::string bytes;
        if (!readAll(fd->get(), from, size - from, bytes)) return false;
        std::string_view rest(bytes);
        while (!rest.empty()) {
            const auto end = rest.find('\n');
            if (end == std::string_view::npos) return false;
            if (!parseLine(rest.substr(0, end), changes)) return false;
            rest.remove_prefix(end + 1);
        }
        return true;
    }
};

// The file at `path` with a readable header; nothing when it is missing, empty or not one of ours.
std::optional<OpenFile> openExisting(const fs::path& path, int flags) {
    OpenFile file;
    file.fd = std::make_unique<platform::FileDescriptor>(::open(path.c_str(), flags | O_CLOEXEC));
    if (file.fd->get() < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(file.fd->get(), &st) != 0) return std::nullopt;
    file.size = st.st_size;
    std::string head;
    if (!readAll(file.fd->get(), 0, std::min<std::int64_t>(file.size, headerReadLimit), head)) return std::nullopt;
    const auto newline = head.find('\n');
    if (newline == std::string::npos || head.compare(0, headerTag.size(), headerTag) != 0) return std::nullopt;
    // " <generation> <previous> <boot>"
    std::string_view fields = std::string_view(head).substr(headerTag.size(), newline - headerTag.size());
    for (std::string* field : {&file.generation, &file.previous, &file.boot}) {
        if (fields.size() < 2 || fields.front() != ' ') return std::nullopt;
        fields.remove_prefix(1);
        const auto end = std::min(fields.find(' '), fields.size());
        if (end == 0) return std::nullopt;
        *field = std::string(fields.substr(0, end));
        fields.remove_prefix(end);
    }
    if (!fields.empty()) return std::nullopt;
    file.headerEnd = static_cast<std::int64_t>(newline + 1);
    return file;
}

// The file at `path` as openExisting gives it, if it was begun in the boot `boot`.
std::optional<OpenFile> openThisBoot(const fs::path& path, int flags, std::string_view boot) {
    auto file = openExisting(path, flags);
    // Written before the machine last started: a crash may have taken notes a reader had read.
    if (file && file->boot != boot) return std::nullopt;
    return file;
}

// A new file of a new generation at `path`, replacing whatever was there; on the disk before
// this returns when `sync`.
std::optional<OpenFile> startGeneration(const fs::path& path, std::string_view previous, std::string_view boot, bool sync) {
    platform::FileDescriptor fd(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600));
    if (fd.get() < 0) return std::nullopt;
    const std::string header = headerLine(UUID::random().string(), previous, boot);
    if (!writeAll(fd.get(), header) || (sync && ::fdatasync(fd.get()) != 0)) {
        std::error_code ignored;
        fs::remove(path, ignored);
        return std::nullopt;
    }
    return openExisting(path, O_RDWR | O_APPEND);
}

}  // namespace

std::string LevelChangeLog::Position::text() const { return generation + " " + std::to_string(offset); }

std::optional<LevelChangeLog::Position> LevelChangeLog::Position::parse(std::string_view text) {
    const auto space = text.find(' ');
    if (space == std::string_view::npos || space == 0) return std::nullopt;
    Position position;
    position.generation = std::string(text.substr(0, space));
    const std::string_view number = text.substr(space + 1);
    const auto [after, error] = std::from_chars(number.data(), number.data() + number.size(), position.offset);
    if (error != std::errc() || after != number.data() + number.size() || position.offset < 0) return std::nullopt;
    return position;
}

LevelChangeLog::LevelChangeLog(fs::path folder, std::int64_t rotateAtBytes, std::string boot)
    : current_(folder / fileName),
      previous_(folder / (std::string(fileName) + ".1")),
      lock_(folder / (std::string(fileName) + ".lock")),
      rotateAt_(rotateAtBytes),
      boot_(boot.empty() ? std::string(unknownBoot) : std::move(boot)),
      syncEachNote_(boot_ == unknownBoot) {}

bool LevelChangeLog::isOwnFile(const std::string& name) { return name.rfind(fileName, 0) == 0; }

void LevelChangeLog::noteChanged(const std::string& imageFolderName, const std::vector<Resolution>& levels) const {
    if (levels.empty()) return;
    std::string line = imageFolderName + " ";
    for (std::size_t i = 0; i < levels.size(); ++i) line += (i ? "," : "") + std::to_string(pixelSize(levels[i]));
    line += "\n";

    const HeldLock lock(lock_);
    const auto appended = [&]() -> bool {
        if (!lock.held()) return false;
        auto file = openThisBoot(current_, O_RDWR | O_APPEND, boot_);
        if (file && file->size >= rotateAt_) {
            // The reader one generation behind still finds its span in the previous file.
            const std::string generation = file->generation;
            std::error_code ec;
            fs::rename(current_, previous_, ec);
            if (ec) return false;
            file = startGeneration(current_, generation, boot_, syncEachNote_);
        } else if (!file) {
            file = startGeneration(current_, noGeneration, boot_, syncEachNote_);
        }
        // After a note a writer's end cut short, this one runs into it: the line cannot be read,
        // which readers take as "anything may have changed"; readers past it read this one alone.
        return file && writeAll(file->fd->get(), line) && (!syncEachNote_ || ::fdatasync(file->fd->get()) == 0);
    }();
    if (appended) return;
    // Readers must not take a missing note for "nothing changed": without the record they
    // look at everything.
    std::error_code ignored;
    fs::remove(current_, ignored);
    fs::remove(previous_, ignored);
}

LevelChangeLog::Reading LevelChangeLog::readSince(const std::optional<Position>& from) const {
    const HeldLock lock(lock_);
    if (!lock.held()) return {};
    auto file = openThisBoot(current_, O_RDONLY, boot_);
    if (!file) file = startGeneration(current_, noGeneration, boot_, syncEachNote_);
    if (!file) return {};

    Reading reading;
    reading.end = Position{file->generation, file->size};
    if (!from) return reading;
    Changes changes;
    if (from->generation == file->generation) {
        if (!file->readSpan(from->offset, changes)) return reading;
    } else if (from->generation == file->previous) {
        const auto previous = openExisting(previous_, O_RDONLY);
        if (!previous || previous->generation != from->generation || !previous->readSpan(from->offset, changes) ||
            !file->readSpan(file->headerEnd, changes))
            return reading;
    } else {
        return reading;
    }
    reading.changes = std::move(changes);
    return reading;
}

}  // namespace vt
