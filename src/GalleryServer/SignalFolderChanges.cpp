// SPDX-License-Identifier: GPL-3.0-or-later
#include "GalleryServer/SignalFolderChanges.h"

#include "Cloud/Embedded/ChangeSignal.h"

#include <cerrno>
#include <sys/inotify.h>
#include <unistd.h>

namespace vt::gallery {

namespace {

// A signal file is rewritten in place; created when its user first opens the store.
constexpr std::uint32_t signalEvents = IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE |
                                       IN_DELETE_SELF | IN_MOVE_SELF;

}  // namespace

SignalFolderChanges::SignalFolderChanges(std::filesystem::path storeFolder)
    : storeFolder_(std::move(storeFolder)),
      folder_(storeFolder_ / cloud::embedded::ChangeSignal::folderName),
      inotify_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

SignalFolderChanges::~SignalFolderChanges() {
    if (inotify_ >= 0) ::close(inotify_);
}

bool SignalFolderChanges::watching() {
    if (watch_ >= 0) return true;
    if (inotify_ < 0) return false;
    // Nothing read before the watch is dated by it.
    watch_ = ::inotify_add_watch(inotify_, folder_.c_str(), signalEvents | IN_ONLYDIR);
    if (watch_ >= 0) book_.lostTrack();
    return watch_ >= 0;
}

void SignalFolderChanges::takeInEvents() {
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t n = ::read(inotify_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                book_.lostTrack();
            } else if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
                // The folder is gone or elsewhere: watch again at the next request.
                if (watch_ >= 0 && event->wd == watch_) {
                    if (!(event->mask & IN_IGNORED)) ::inotify_rm_watch(inotify_, watch_);
                    watch_ = -1;
                }
                book_.lostTrack();
            } else if (event->len > 0 && event->wd == watch_) {
                book_.changed(event->name);
            }
        }
    }
}

std::optional<std::uint64_t> SignalFolderChanges::stamp(const std::string& publisher) {
    // A name that is no signal file never hears of its changes.
    if (cloud::embedded::ChangeSignal::fileFor(storeFolder_, publisher).empty()) return std::nullopt;
    std::lock_guard lock(mutex_);
    if (!watching()) return std::nullopt;
    takeInEvents();
    if (watch_ < 0) return std::nullopt;
    return book_.stamp(publisher);
}

}  // namespace vt::gallery
