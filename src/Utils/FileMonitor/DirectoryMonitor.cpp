// SPDX-License-Identifier: GPL-3.0-or-later
#include "Utils/FileMonitor/DirectoryMonitor.h"

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Foundation/NumberText.h"
#include "Utils/Logging/Log.h"

#include <charconv>
#include <chrono>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace vt {

namespace fs = std::filesystem;

namespace {

std::string seconds3(double seconds) { return platform::fixedDecimalText(seconds, 3); }

// The watch no longer follows the folder at `directory`: whatever comes back at that path
// is another folder to the kernel, which this monitor would never hear of.
constexpr platform::FileSystemSource::EventMask kWatchEnded =
    platform::FileSystemSource::deleted | platform::FileSystemSource::renamed | platform::FileSystemSource::unmounted |
    platform::FileSystemSource::watchGone;

}  // namespace

DirectoryMonitor::DirectoryMonitor(fs::path directory, std::string initialFile, Callback onFileModified)
    : directory(std::move(directory)),
      watchedFiles{std::move(initialFile)},
      onFileModified(std::move(onFileModified)),
      queue(platform::DispatchQueue::serial("com.plumbrook.dirmonitor", platform::QoS::background)) {}

std::shared_ptr<DirectoryMonitor> DirectoryMonitor::init(fs::path directory, const std::string& initialFile,
                                                         Callback onFileModified) {
    auto monitor = std::make_shared<DirectoryMonitor>(std::move(directory), initialFile, std::move(onFileModified));

    using Source = platform::FileSystemSource;
    auto source = Source::watch(monitor->directory, Source::write | kWatchEnded, monitor->queue);
    if (!source.ok()) return nullptr;
    monitor->source = std::move(source.value());

    if (auto stamp = monitor->modificationDate(initialFile)) monitor->lastModDates[initialFile] = *stamp;

    std::weak_ptr<DirectoryMonitor> weak = monitor;
    monitor->source->setEventHandler([weak](Source::EventMask events) {
        auto strong = weak.lock();
        if (!strong) return;
        // One call may carry a change and the end of the watch: the change is read first,
        // while whatever the path now holds can still tell it.
        if (events & ~kWatchEnded) strong->handleDirectoryChange();
        if (events & kWatchEnded) strong->watchEnded();
    });
    monitor->source->resume();
    return monitor;
}

DirectoryMonitor::~DirectoryMonitor() {
    if (source) source->cancel();
}

void DirectoryMonitor::cancel() {
    if (source) source->cancel();
}

void DirectoryMonitor::watchEnded() {
    if (isGone) return;
    isGone = true;
    VT_BLOG("📁 FileMonitor: watch of " + platform::lastPathComponent(directory) +
            " ended (folder removed, moved or unmounted)");
    // A folder moved away keeps its kernel watch: give it back now.
    cancel();
}

std::optional<FileModificationStamp> DirectoryMonitor::modificationDate(const std::string& name) const {
    struct stat info {};
    if (::lstat((directory / name).c_str(), &info) != 0) return std::nullopt;
    const auto since = std::chrono::seconds{info.st_mtim.tv_sec} + std::chrono::nanoseconds{info.st_mtim.tv_nsec};
    return FileModificationStamp{Date{std::chrono::duration_cast<Date::duration>(since)},
                                 static_cast<std::uintmax_t>(info.st_size), static_cast<std::uint64_t>(info.st_dev),
                                 static_cast<std::uint64_t>(info.st_ino)};
}

void DirectoryMonitor::handleDirectoryChange() {
    VT_BLOG("📁 FileMonitor: Directory change detected in " + platform::lastPathComponent(directory));

    std::weak_ptr<DirectoryMonitor> weak = weak_from_this();
    auto report = [&](const std::string& name, const char* kind) {
        platform::DispatchQueue::main()->async([weak, name, kind, url = directory / name] {
            VT_BLOG(std::string("📁   Notifying modification for ") + kind + " file: " + name);
            if (auto strong = weak.lock()) strong->onFileModified(url);
        });
    };

    for (const auto& name : watchedFiles) {
        const auto current = modificationDate(name);
        if (!current) continue;  // absent: its recorded stamp stays

        auto recorded = lastModDates.find(name);
        if (recorded == lastModDates.end()) {
            lastModDates[name] = *current;
            report(name, "NEW");
            continue;
        }
        const FileModificationStamp& before = recorded->second;
        // A date that moves back is not a change. The same date counts as one when the
        // file was rewritten to another size or replaced by another file.
        const bool later = current->date > before.date;
        const bool rewrittenSameTime = current->date == before.date &&
                                       (current->size != before.size || current->inode != before.inode ||
                                        current->device != before.device);
        if (!later && !rewrittenSameTime) continue;

        const double difference = std::chrono::duration<double>(current->date - before.date).count();
        VT_BLOG("📁   File MODIFIED: " + name + " (time diff: " + seconds3(difference) + "s)");
        recorded->second = *current;
        report(name, "CHANGED");
    }
}

}  // namespace vt
