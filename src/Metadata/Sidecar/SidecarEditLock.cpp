// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/Sidecar/SidecarPaths.h"
#include "Metadata/Sidecar/XMPSidecarProcessState.h"
#include "Metadata/Sidecar/XMPWriter.h"
#include "Platform/Dispatch/NoDestructor.h"

#include <mutex>
#include <unordered_map>

namespace vt {

// Serialises sidecar edits within the process. A registry maps each resolved path to a slot with a
// recursive mutex, which a lock object holds from construction to destruction. The first user
// creates the slot and the last erases it. lockSidecar locks the one or two sidecars a write for
// an image targets.
struct XMPWriter::SidecarEditLock::Slot {
    std::recursive_mutex mutex;
    int users = 0;  // guarded by the registry's lock
};

namespace {

// One slot per sidecar path while anybody holds or waits for it.
struct Registry {
    std::mutex lock;
    std::unordered_map<std::string, std::shared_ptr<XMPWriter::SidecarEditLock::Slot>> slots;
};

Registry& registry() {
    static platform::detail::NoDestructor<Registry> instance;
    return *instance;
}

}  // namespace

XMPWriter::SidecarEditLock::SidecarEditLock(const URL& sidecar) : key_(resolvedPath(sidecar).string()) {
    {
        std::lock_guard lock(registry().lock);
        auto& slot = registry().slots[key_];
        if (!slot) slot = std::make_shared<Slot>();
        // Counted before waiting on the mutex, so the slot stays registered while this thread is
        // blocked and later callers meet the same mutex.
        ++slot->users;
        slot_ = slot;
    }
    slot_->mutex.lock();
}

XMPWriter::SidecarEditLock::SidecarEditLock(SidecarEditLock&& other) noexcept
    : key_(std::move(other.key_)), slot_(std::move(other.slot_)) {}

XMPWriter::SidecarEditLock::~SidecarEditLock() {
    // A moved-from lock has no slot and must release nothing.
    if (!slot_) return;
    slot_->mutex.unlock();
    std::lock_guard lock(registry().lock);
    if (--slot_->users == 0) registry().slots.erase(key_);
}

XMPWriter::SidecarEditLocks::SidecarEditLocks(const URL& sidecar, const std::optional<URL>& second) {
    if (!second || resolvedPath(*second) == resolvedPath(sidecar)) {
        first_.emplace(sidecar);
        return;
    }
    // Both locks are taken in path order whichever argument comes first, so two threads locking
    // the same pair cannot deadlock.
    const bool inOrder = resolvedPath(sidecar).string() < resolvedPath(*second).string();
    first_.emplace(inOrder ? sidecar : *second);
    second_.emplace(inOrder ? *second : sidecar);
}

XMPWriter::SidecarEditLocks XMPWriter::lockSidecar(const URL& image) {
    const sidecar_detail::SidecarsForWriting targets = sidecar_detail::sidecarsForWriting(image);
    return SidecarEditLocks(targets.sidecar, targets.second);
}

}  // namespace vt
