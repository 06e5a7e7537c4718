// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Undo/UndoSnapshotStore.h"

#include "Browser/Undo/UndoSnapshotsClaim.h"
#include "Platform/Dispatch/NoDestructor.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Files/Paths.h"
#include "Platform/Foundation/SHA256.h"
#include "Utils/Logging/Log.h"

#include <mutex>
#include <unordered_map>
#include <vector>

namespace vt {

namespace fs = std::filesystem;

// Stores undo bytes on disk, one file per digest, and decides which files a sweep may remove. The
// store and every Pins object share one State through a shared_ptr, so pins may outlive the store
// and still find the lock and the counts. Storing or pinning raises a digest's count, destroying
// the Pins lowers it, and a sweep spares whatever still has an entry. clearSnapshots switches to
// the claimed folder, so it has to run before anything is stored.
struct UndoSnapshotStore::State {
    std::mutex lock;
    fs::path parent;
    fs::path folder;
    UndoSnapshotsClaim claim;
    std::unordered_map<std::string, int> pinned;

    // The caller holds the lock. The multiset repeats a digest that is added twice, so the
    // destructor releases as many counts as were taken: two adds give a count of 2, and two
    // releases bring it to 0.
    void addPin(Pins& pins, const std::string& digest) {
        pins.digests_.insert(digest);
        ++pinned[digest];
    }
};

UndoSnapshotStore::Pins::~Pins() {
    // The mutex is not recursive, so the last reference to a Pins must not be dropped by a thread
    // that already holds the lock.
    std::lock_guard guard(store_->lock);
    for (const std::string& digest : digests_)
        if (auto found = store_->pinned.find(digest); found != store_->pinned.end() && --found->second <= 0)
            store_->pinned.erase(found);
}

UndoSnapshotStore::UndoSnapshotStore(fs::path parent) : state_(std::make_shared<State>()) {
    // Built before the next line moves `parent` away.
    state_->folder = parent / UndoSnapshotsClaim::sharedFolderName;
    state_->parent = std::move(parent);
}

UndoSnapshotStore::~UndoSnapshotStore() = default;

std::shared_ptr<UndoSnapshotStore> UndoSnapshotStore::shared() {
    static platform::detail::NoDestructor<std::shared_ptr<UndoSnapshotStore>> instance(
        std::make_shared<UndoSnapshotStore>(platform::Paths::appSupportFolder()));
    return *instance;
}

UndoSnapshotStore::Capture UndoSnapshotStore::captureState(const fs::path& sidecar) {
    Result<std::string> bytes = platform::readFile(sidecar);
    if (!bytes) return {std::nullopt, SidecarState::absent()};
    SidecarState state;
    state.blob = platform::SHA256::hexHash(*bytes);
    state.size = static_cast<std::int64_t>(bytes->size());
    state.mtime = platform::modificationDate(sidecar);
    return {std::move(bytes).value(), std::move(state)};
}

fs::path UndoSnapshotStore::folder() const {
    std::lock_guard guard(state_->lock);
    return state_->folder;
}

fs::path UndoSnapshotStore::blobURL(const std::string& digest) const { return folder() / (digest + ".blob"); }

void UndoSnapshotStore::storeBlob(std::string_view bytes, const std::string& digest, Pins* pins) {
    std::lock_guard guard(state_->lock);
    // Pinned ahead of the existence check, so a blob that is already there gets its pin as well.
    if (pins) state_->addPin(*pins, digest);
    const fs::path blob = state_->folder / (digest + ".blob");
    std::error_code ec;
    if (fs::exists(blob, ec)) return;
    fs::create_directories(state_->folder, ec);
    (void)platform::atomicWrite(blob, bytes);
}

std::shared_ptr<UndoSnapshotStore::Pins> UndoSnapshotStore::makePins() {
    return std::shared_ptr<Pins>(new Pins(state_));
}

std::shared_ptr<UndoSnapshotStore::Pins> UndoSnapshotStore::pin(const std::set<std::string>& digests) {
    // Declared before the guard: if adding a pin throws, the guard is destroyed first and ~Pins
    // can take the lock.
    std::shared_ptr<Pins> pins = makePins();
    std::lock_guard guard(state_->lock);
    for (const std::string& digest : digests) state_->addPin(*pins, digest);
    return pins;
}

std::optional<std::string> UndoSnapshotStore::readBlob(const std::string& digest) const {
    Result<std::string> bytes = platform::readFile(blobURL(digest));
    // A damaged blob would put wrong bytes back; it counts as lost.
    if (!bytes || platform::SHA256::hexHash(*bytes) != digest) return std::nullopt;
    return std::move(bytes).value();
}

void UndoSnapshotStore::clearSnapshots() {
    std::lock_guard guard(state_->lock);
    state_->claim = UndoSnapshotsClaim::acquire(state_->parent);
    state_->folder = state_->claim.folder();
    std::error_code ignored;
    // The folder itself goes too; storeBlob creates it again before its next write.
    fs::remove_all(state_->folder, ignored);
}

void UndoSnapshotStore::sweepSnapshots(const std::function<std::set<std::string>()>& keepSet) {
    std::lock_guard guard(state_->lock);
    std::error_code ec;
    fs::directory_iterator listing(state_->folder, ec);
    if (ec) return;
    std::vector<fs::path> entries;
    std::uint64_t total = 0;
    for (const fs::directory_entry& entry : listing) {
        // Paths are collected first because deleting while iterating leaves it unspecified what
        // the iterator still reports. Entries that are not regular files are collected too but
        // count as 0 bytes.
        entries.push_back(entry.path());
        std::error_code sizeError;
        const std::uintmax_t size = entry.is_regular_file(sizeError) ? entry.file_size(sizeError) : 0;
        if (!sizeError) total += size;
    }
    // A total of exactly 268,435,456 bytes is still within the limit, and then the keep set is not
    // asked for.
    if (total <= ceiling) return;

    // The callback runs under the lock, so it must not call back into methods that take it.
    std::set<std::string> keep = keepSet ? keepSet() : std::set<std::string>{};
    for (const auto& [digest, count] : state_->pinned) keep.insert(digest);
    std::size_t swept = 0;
    for (const fs::path& entry : entries) {
        // The stem of "ab12.blob" is "ab12", which is compared with the bare digests.
        if (keep.contains(entry.stem().string())) continue;
        std::error_code ignored;
        fs::remove_all(entry, ignored);
        ++swept;
    }
    // The size logged is the one before the sweep, in whole MiB: 300,000,000 bytes print as 286.
    VT_BLOG("↩️ undo store over its cap (" + std::to_string(total / 1'048'576) + " MB): " +
            std::to_string(swept) + " blobs swept");
}

}  // namespace vt
