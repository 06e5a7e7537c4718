// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/Result.h"

#include <filesystem>
#include <functional>
#include <memory>

namespace vt::platform {

// Change events of one file or folder, delivered on a queue. The item is named by its path
// when the source is made; from then on the watch follows the item itself, not its path.
// A source holds no descriptor of the item, so it never keeps a disk from being unmounted;
// it tells of the unmount instead.
//
// Events that arrive before the handler has run are merged into one call, so the handler
// receives every kind that happened since its last call. All sources of the process share
// one inotify instance (one descriptor) and one reader thread; a cancelled source gives its
// watch back.
class FileSystemSource {
public:
    using EventMask = unsigned;
    // A folder: an entry was created, removed or renamed in it. A file: its contents were written.
    static constexpr EventMask write = 1u << 0;
    // The item's own attributes (permissions, times, link count) changed.
    static constexpr EventMask attrib = 1u << 1;
    // The item's last name was removed. While another process holds a folder open the kernel
    // tells of its removal only when that descriptor closes; watch the parent folder for that.
    static constexpr EventMask deleted = 1u << 2;
    // The item itself was moved or renamed.
    static constexpr EventMask renamed = 1u << 3;
    // The file system that holds the item was unmounted; only watchGone follows, in the same
    // call or in the next one.
    static constexpr EventMask unmounted = 1u << 4;
    // The kernel dropped the watch (the item is gone, or its disk was unmounted): the source
    // hears nothing more. What comes back at the path later needs a source of its own.
    static constexpr EventMask watchGone = 1u << 5;
    static constexpr EventMask all = write | attrib | deleted | renamed | unmounted | watchGone;

    // Watches the file or folder at `path` (a link is followed) for the events in `mask`.
    // The source starts suspended: nothing is delivered before resume().
    static Result<std::shared_ptr<FileSystemSource>> watch(const std::filesystem::path& path, EventMask mask,
                                                           QueuePtr queue);

    // Cancels the source if that was not done.
    ~FileSystemSource();
    FileSystemSource(const FileSystemSource&) = delete;
    FileSystemSource& operator=(const FileSystemSource&) = delete;

    // Set before resume(); the handler gets the merged events.
    void setEventHandler(std::function<void(EventMask)> handler);
    void setCancelHandler(Work handler);
    void resume();
    // Stops delivery; the cancel handler then runs once on the queue, after any delivery
    // already queued. Any thread, any number of times.
    void cancel();
    bool isCancelled() const;
    // The kernel's number for the watch, which every source on the same item shares.
    int watchDescriptor() const;

    struct State;

private:
    struct Key {
        explicit Key() = default;
    };

public:
    // Only create() can name the key.
    FileSystemSource(Key, std::shared_ptr<State> state);

private:
    std::shared_ptr<State> state_;
};

}  // namespace vt::platform
