// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/Undo/BrowserUndo.h"
#include "Metadata/Undo/SidecarUndoTransaction.h"

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace vt {

// One open group of sidecar writes. The first record of a sidecar captures its state before
// the write; finishing compares every recorded sidecar with its state then, and the sidecars
// that changed become one gesture. Records may come from any thread.
class BrowserUndo::Transaction final : public SidecarUndoTransaction {
public:
    Transaction(std::weak_ptr<BrowserUndo> owner, std::string actionName, std::shared_ptr<UndoSnapshotStore> store);
    // A transaction dropped unfinished leaves its place empty, so no undo waits for it.
    ~Transaction() override;

    const std::string& actionName() const { return actionName_; }

    // Records the image's sidecar and its ".acr" twin, whether or not they exist.
    void record(const std::filesystem::path& imageURL) override;
    // Closes the transaction once: waits for the records still running, reads each sidecar
    // under the writer's lock of that sidecar (so a write in progress lands first), and fills
    // the gesture's place with the changes. Records after it are ignored.
    void finish() override;

private:
    friend class BrowserUndo;

    struct Before {
        std::filesystem::path image;
        std::filesystem::path sidecar;
        SidecarState state;
    };

    // A record about to run; false once finished. The first one takes the gesture's place on
    // the undo stack, on the main queue, before the write it announces can land.
    bool beginRecord();
    void endRecord();
    void capture(const std::filesystem::path& image);

    const std::weak_ptr<BrowserUndo> owner_;
    const std::string actionName_;
    const std::shared_ptr<UndoSnapshotStore> store_;
    // What this transaction stored, spared by sweeps until its gesture is registered.
    const std::shared_ptr<UndoSnapshotStore::Pins> pins_;
    const std::shared_ptr<GestureSlot> slot_;

    std::mutex lock_;
    std::condition_variable settled_;
    std::unordered_map<std::string, Before> before_;
    std::vector<std::string> order_;
    int recordsInFlight_ = 0;
    bool placed_ = false;
    bool finished_ = false;
};

}  // namespace vt
