// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/FileSystem/FileSystemSource.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vt::platform {

// Turns raw inotify records into merged, masked event calls on each source's own queue. watch()
// stats the item and registers its state with a process-wide hub, whose reader thread drains the
// kernel queue, translates the records for each source and posts them. The state collects posted
// bits and keeps at most one delivery queued, starting only after resume(). The hub's lock guards
// the watch table and each state's lock guards its handlers and flags; the two are never held
// together. Cancelling closes the state first, then gives the watch back, then queues the cancel
// handler.
struct FileSystemSource::State {
    QueuePtr queue;
    EventMask mask = 0;
    bool isDirectory = false;
    int watch = -1;
    // Where and what the item was when the watch began. While another process holds the
    // item open the kernel reports its unlink only as an attribute change; the path then
    // no longer leads to this item. Once the item moved, the path tells nothing.
    std::filesystem::path path;
    // Device and inode together identify the item, so a new file created at the same path is told
    // apart from the watched one.
    dev_t device = 0;
    ino_t inode = 0;
    bool moved = false;  // read and written by the reader thread only

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    mutable std::mutex mutex;
    std::function<void(EventMask)> handler;
    Work cancelHandler;
    EventMask pending = 0;
    bool scheduled = false;
    bool resumed = false;
    bool cancelled = false;

    // Called with the lock held; queues one delivery when none is queued.
    void scheduleLocked(const std::shared_ptr<State>& self) {
        // With pending events but no resume() yet, nothing is queued; resume() calls this again
        // and picks them up.
        if (!resumed || cancelled || scheduled || pending == 0) return;
        scheduled = true;
        // The captured pointer keeps the state alive until the delivery has run, even if the
        // source is destroyed meanwhile.
        queue->async([self] { self->deliver(); });
    }

    void post(const std::shared_ptr<State>& self, EventMask events) {
        std::lock_guard lock(mutex);
        // Unrequested kinds are dropped here: with a mask of write (1), events of write | attrib
        // (3) leave 1. This holds for watchGone too, so a source hears of it only if its mask
        // includes it.
        events &= mask;
        if (cancelled || events == 0) return;
        pending |= events;
        scheduleLocked(self);
    }

    void deliver() {
        std::function<void(EventMask)> call;
        EventMask events = 0;
        {
            std::lock_guard lock(mutex);
            // Cleared before the handler runs, so events that arrive during the call queue another
            // delivery instead of being stranded in pending.
            scheduled = false;
            if (cancelled) return;
            // The events are taken even when no handler is set; they are then discarded.
            events = std::exchange(pending, 0);
            call = handler;
        }
        // Runs on a copy and outside the lock, so the handler may itself cancel the source or
        // replace the handler.
        if (events != 0 && call) call(events);
    }
};

namespace {

using State = FileSystemSource::State;

// A folder is watched for its entries, a file for its contents; the kernel keeps one watch
// per item, so every source on the same item must ask for the same mask.
constexpr std::uint32_t kFolderEntryEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr std::uint32_t kSelfEvents = IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
// IN_EXCL_UNLINK stops events for entries that were unlinked from the folder but are still open
// somewhere.
constexpr std::uint32_t kFolderWatchMask = kFolderEntryEvents | kSelfEvents | IN_EXCL_UNLINK;
constexpr std::uint32_t kFileWatchMask = IN_MODIFY | kSelfEvents;

bool pathLeftItem(const State& state) {
    if (state.moved) return false;
    struct stat info {};
    // Only a missing path counts as gone. Another failure, such as a denied permission, proves
    // nothing about the item.
    if (::stat(state.path.c_str(), &info) != 0) return errno == ENOENT || errno == ENOTDIR;
    return info.st_dev != state.device || info.st_ino != state.inode;
}

// `own` holds the records without a name, about the item itself; `entries` those with a name,
// about something inside the folder. A chmod of a child arrives as IN_ATTRIB in `entries`, matches
// no folder entry event and reports nothing.
FileSystemSource::EventMask translate(std::uint32_t own, std::uint32_t entries, State& state) {
    FileSystemSource::EventMask out = 0;
    if (state.isDirectory ? (entries & kFolderEntryEvents) != 0 : (own & IN_MODIFY) != 0)
        out |= FileSystemSource::write;
    if (own & IN_ATTRIB) out |= FileSystemSource::attrib;
    if (own & IN_MOVE_SELF) {
        out |= FileSystemSource::renamed;
        // Must be set before the deletion test below: when a rename and an attribute change come
        // in one batch, the old path no longer resolves and would otherwise be reported as
        // deleted.
        state.moved = true;
    }
    if ((own & IN_DELETE_SELF) || ((own & IN_ATTRIB) && pathLeftItem(state))) out |= FileSystemSource::deleted;
    if (own & IN_UNMOUNT) out |= FileSystemSource::unmounted;
    return out;
}

// Kept outside the hub so that cancel() can still read it after the hub's static object has been
// destroyed at exit.
std::atomic<bool> hubGone{false};

// The process's one inotify instance and the thread that reads it.
class InotifyHub {
public:
    static InotifyHub& shared() {
        static InotifyHub hub;
        return hub;
    }

    InotifyHub() {
        inotifyFd_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (inotifyFd_ < 0) {
            // Kept because errno will have changed by the time add() reports the failure.
            initError_ = errno;
            return;
        }
        wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wakeFd_ < 0) {
            initError_ = errno;
            ::close(inotifyFd_);
            inotifyFd_ = -1;
            return;
        }
        // Started last, when both descriptors exist. After a failed setup there is no thread, and
        // add() returns the saved error.
        thread_ = std::thread([this] { run(); });
    }

    ~InotifyHub() {
        hubGone = true;
        if (thread_.joinable()) {
            const std::uint64_t one = 1;
            // Makes the eventfd readable, which ends the reader's endless poll. The join must come
            // before the descriptors are closed, since the reader uses them.
            [[maybe_unused]] auto written = ::write(wakeFd_, &one, sizeof one);
            thread_.join();
        }
        if (wakeFd_ >= 0) ::close(wakeFd_);
        if (inotifyFd_ >= 0) ::close(inotifyFd_);
    }

    InotifyHub(const InotifyHub&) = delete;
    InotifyHub& operator=(const InotifyHub&) = delete;

    Status add(const std::shared_ptr<State>& state) {
        if (inotifyFd_ < 0) return Error::fromErrno(initError_, "inotify unavailable");
        // Held across the kernel call and the table insertion, so the reader cannot look up an
        // event of the new watch before its entry is there.
        std::lock_guard lock(mutex_);
        const int watch = ::inotify_add_watch(inotifyFd_, state->path.c_str(),
                                              state->isDirectory ? kFolderWatchMask : kFileWatchMask);
        if (watch < 0) return Error::fromErrno(errno, "Could not watch " + state->path.string());
        state->watch = watch;
        // The kernel returns the same number for an item already watched, so several sources may
        // share one list.
        watches_[watch].push_back({state.get(), state});
        return {};
    }

    void remove(const State* state, int watch) {
        std::lock_guard lock(mutex_);
        auto found = watches_.find(watch);
        // Already erased when the reader handled the kernel's IN_IGNORED for this watch.
        if (found == watches_.end()) return;
        auto& list = found->second;
        // Compares by address, and also sweeps out entries whose state has died.
        std::erase_if(list, [&](const Entry& e) { return e.raw == state || e.weak.expired(); });
        // The kernel watch is given up only with its last source; the others on the same item
        // still need it.
        if (list.empty()) {
            ::inotify_rm_watch(inotifyFd_, watch);
            watches_.erase(found);
        }
    }

private:
    struct Entry {
        // Serves only for comparison in remove(); access goes through the weak pointer, so the
        // table keeps no state alive.
        const State* raw;
        std::weak_ptr<State> weak;
    };

    struct Pending {
        std::uint32_t own = 0;
        std::uint32_t entries = 0;
    };

    void run() {
        // Aligned because the records are read in place through a cast pointer.
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            pollfd fds[2] = {{inotifyFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents != 0) return;

            std::map<int, Pending> byWatch;
            std::vector<int> ignored;
            bool overflow = false;
            // Reads until the non-blocking descriptor has nothing left, so a burst of changes
            // becomes one set of bits per watch.
            for (;;) {
                const ssize_t n = ::read(inotifyFd_, buffer, sizeof buffer);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                for (ssize_t at = 0; at < n;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                    // Records vary in length: the 16-byte header plus a `len` of 16 moves `at` on
                    // by 32.
                    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                    if (event->mask & IN_Q_OVERFLOW) {
                        overflow = true;
                    } else if (event->mask & IN_IGNORED) {
                        ignored.push_back(event->wd);
                    } else {
                        Pending& p = byWatch[event->wd];
                        (event->len > 0 ? p.entries : p.own) |= event->mask;
                    }
                }
            }

            std::vector<std::pair<std::shared_ptr<State>, FileSystemSource::EventMask>> posts;
            {
                std::lock_guard lock(mutex_);
                auto collect = [&](const std::vector<Entry>& list, const Pending* pending) {
                    for (const auto& entry : list) {
                        auto state = entry.weak.lock();
                        if (!state) continue;
                        // Events were lost: tell every folder and file that it may have changed.
                        FileSystemSource::EventMask events = overflow ? FileSystemSource::write : 0;
                        if (pending) events |= translate(pending->own, pending->entries, *state);
                        if (events != 0) posts.emplace_back(std::move(state), events);
                    }
                };
                // The lost records could belong to any watch, so the whole table is visited,
                // including watches with no record in this batch.
                if (overflow) {
                    for (const auto& [watch, list] : watches_) {
                        const auto found = byWatch.find(watch);
                        collect(list, found == byWatch.end() ? nullptr : &found->second);
                    }
                } else {
                    for (const auto& [watch, pending] : byWatch)
                        if (const auto found = watches_.find(watch); found != watches_.end())
                            collect(found->second, &pending);
                }
                // The kernel dropped these watches (item gone, its disk unmounted, or watch
                // removed): their sources are told, as they will hear nothing more.
                for (int watch : ignored) {
                    // Handled after the ordinary events, so a source gets its last changes before
                    // or together with watchGone. Nothing is found when remove() dropped the watch
                    // itself, which also makes the kernel send IN_IGNORED.
                    const auto found = watches_.find(watch);
                    if (found == watches_.end()) continue;
                    for (const auto& entry : found->second)
                        if (auto state = entry.weak.lock()) posts.emplace_back(std::move(state), FileSystemSource::watchGone);
                    watches_.erase(found);
                }
            }
            // Posted after the hub's lock is released, as post() takes each state's own lock.
            for (auto& [state, events] : posts) state->post(state, events);
        }
    }

    int inotifyFd_ = -1;
    int wakeFd_ = -1;
    int initError_ = 0;
    std::mutex mutex_;
    std::map<int, std::vector<Entry>> watches_;
    std::thread thread_;
};

}  // namespace

Result<std::shared_ptr<FileSystemSource>> FileSystemSource::watch(const std::filesystem::path& path, EventMask mask,
                                                                  QueuePtr queue) {
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0)
        return Error::fromErrno(path.empty() ? ENOENT : errno, "Could not watch " + path.string());
    auto state = std::make_shared<State>();
    state->queue = std::move(queue);
    state->mask = mask;
    state->isDirectory = S_ISDIR(info.st_mode);
    state->path = path;
    state->device = info.st_dev;
    state->inode = info.st_ino;
    // Events can be posted from here on, before the caller has a source; they wait in pending
    // until resume().
    if (Status added = InotifyHub::shared().add(state); !added) return added.error();
    return std::make_shared<FileSystemSource>(Key{}, std::move(state));
}

FileSystemSource::FileSystemSource(Key, std::shared_ptr<State> state) : state_(std::move(state)) {}

FileSystemSource::~FileSystemSource() { cancel(); }

void FileSystemSource::setEventHandler(std::function<void(EventMask)> handler) {
    std::lock_guard lock(state_->mutex);
    if (!state_->cancelled) state_->handler = std::move(handler);
}

void FileSystemSource::setCancelHandler(Work handler) {
    std::lock_guard lock(state_->mutex);
    if (!state_->cancelled) state_->cancelHandler = std::move(handler);
}

void FileSystemSource::resume() {
    std::lock_guard lock(state_->mutex);
    if (state_->resumed) return;
    state_->resumed = true;
    state_->scheduleLocked(state_);
}

void FileSystemSource::cancel() {
    Work onCancel;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->cancelled) return;
        // From here post() ignores new events, and a delivery already queued returns without
        // calling the handler.
        state_->cancelled = true;
        state_->pending = 0;
        // Moved out under the lock, so of several concurrent cancels only the first has a handler
        // to queue.
        onCancel = std::move(state_->cancelHandler);
        // Drop what the handler holds now rather than when the last delivery lets go.
        state_->handler = nullptr;
        state_->cancelHandler = nullptr;
    }
    if (!hubGone) InotifyHub::shared().remove(state_.get(), state_->watch);
    if (onCancel) state_->queue->async(std::move(onCancel));
}

// Needs no lock: the number is written once in add(), before the source exists, and stays the same
// after the watch is gone.
int FileSystemSource::watchDescriptor() const { return state_->watch; }

bool FileSystemSource::isCancelled() const {
    std::lock_guard lock(state_->mutex);
    return state_->cancelled;
}

}  // namespace vt::platform
