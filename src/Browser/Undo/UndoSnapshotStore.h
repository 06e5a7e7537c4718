// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/Undo/SidecarState.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace vt {

// The bytes behind every sidecar state the browser undo recorded: one ".blob" file per
// distinct content, named by its SHA-256 digest, in Application Support "Plumbrook/
// UndoSnapshots". Emptied at every start; swept above 256 MiB. Every file-system failure is
// silent here and shows only when an undo needs the missing bytes. Safe on any thread.
//
// Blob writes and sweeps hold the store's lock, so a sweep never removes a blob that is being
// written. A sweep spares the digests its keep set names and every pinned digest: a
// transaction pins what it stored until its gesture is registered (or lost), an undo pins
// what it is about to restore.
class UndoSnapshotStore {
    struct State;

public:
    static constexpr std::uint64_t ceiling = 268'435'456;

    struct Capture {
        std::optional<std::string> bytes;
        SidecarState state;
    };

    // Digests spared by sweeps while the object lives.
    class Pins {
    public:
        ~Pins();
        Pins(const Pins&) = delete;
        Pins& operator=(const Pins&) = delete;

    private:
        friend class UndoSnapshotStore;
        explicit Pins(std::shared_ptr<State> store) : store_(std::move(store)) {}
        std::shared_ptr<State> store_;
        std::multiset<std::string> digests_;  // guarded by the store's lock
    };

    // The store inside `parent` (Application Support/Plumbrook for the shared one).
    explicit UndoSnapshotStore(std::filesystem::path parent);
    ~UndoSnapshotStore();
    UndoSnapshotStore(const UndoSnapshotStore&) = delete;
    UndoSnapshotStore& operator=(const UndoSnapshotStore&) = delete;

    static std::shared_ptr<UndoSnapshotStore> shared();

    // Reads the whole file and describes it; an unreadable or missing file is absent.
    static Capture captureState(const std::filesystem::path& sidecar);

    // Keeps the bytes under their digest unless a blob of that digest exists; with `pins`
    // the digest is pinned in the same step, so no sweep can come between.
    void storeBlob(std::string_view bytes, const std::string& digest, Pins* pins = nullptr);
    std::shared_ptr<Pins> makePins();
    // Pins digests whose blobs are already stored.
    std::shared_ptr<Pins> pin(const std::set<std::string>& digests);

    std::filesystem::path folder() const;
    std::filesystem::path blobURL(const std::string& digest) const;
    // The blob's bytes, or nothing when it is gone or no longer holds the content its name
    // promises.
    std::optional<std::string> readBlob(const std::string& digest) const;

    // Claims this process's folder (see UndoSnapshotsClaim) and removes it with everything in
    // it. Called once, at launch.
    void clearSnapshots();
    // When the folder's files add up to more than the ceiling, removes every entry whose name
    // without extension is neither in the keep set nor pinned, and logs how many went. The
    // keep set is asked for while the store's lock is held.
    void sweepSnapshots(const std::function<std::set<std::string>()>& keepSet);

private:
    std::shared_ptr<State> state_;
};

}  // namespace vt
