// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Undo/BrowserUndoTransaction.h"

#include "Metadata/Sidecar/XMPSidecarManager.h"
#include "Metadata/Sidecar/XMPWriter.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Files/FileUtil.h"

#include <utility>

namespace vt {

namespace fs = std::filesystem;

BrowserUndo::Transaction::Transaction(std::weak_ptr<BrowserUndo> owner, std::string actionName,
                                      std::shared_ptr<UndoSnapshotStore> store)
    : owner_(std::move(owner)),
      actionName_(std::move(actionName)),
      store_(std::move(store)),
      pins_(store_->makePins()),
      slot_(std::make_shared<GestureSlot>(actionName_)) {}

BrowserUndo::Transaction::~Transaction() { slot_->fill(UndoGesture{actionName_, {}, {}}); }

bool BrowserUndo::Transaction::beginRecord() {
    bool first = false;
    {
        std::lock_guard guard(lock_);
        if (finished_) return false;
        ++recordsInFlight_;
        first = !std::exchange(placed_, true);
    }
    // The pins travel with the place until the gesture is registered.
    if (first)
        platform::onMain([owner = owner_, slot = slot_, pins = pins_] {
            if (const auto undo = owner.lock()) undo->registerSlot(slot, false);
        });
    return true;
}

void BrowserUndo::Transaction::endRecord() {
    {
        std::lock_guard guard(lock_);
        --recordsInFlight_;
    }
    settled_.notify_all();
}

void BrowserUndo::Transaction::record(const fs::path& imageURL) {
    if (!beginRecord()) return;
    capture(imageURL);
    endRecord();
}

void BrowserUndo::Transaction::capture(const fs::path& image) {
    const fs::path xmp = platform::standardizedPath(XMPWriter::sidecarURLForWriting(image));
    fs::path acr = xmp;
    acr.replace_extension("acr");
    // An IMG_1.ACR beside the photo is the one a reset deletes, so it is the one kept.
    for (const fs::path& found : XMPSidecarManager::sidecarFilesBeside(image))
        if (found.parent_path() == acr.parent_path() && platform::lowercaseExtension(found) == "acr")
            acr = platform::standardizedPath(found);
    std::vector<fs::path> sidecars = {xmp, acr};
    // The second sidecar a photo keeps in step changes with the first.
    if (const std::optional<fs::path> second = XMPWriter::secondSidecarForWriting(image))
        sidecars.insert(sidecars.begin() + 1, platform::standardizedPath(*second));
    for (const fs::path& sidecar : sidecars) {
        const std::string key = sidecar.string();
        {
            // The first record wins; the placeholder keeps a concurrent record of the same
            // sidecar from capturing it twice.
            std::lock_guard guard(lock_);
            if (before_.contains(key)) continue;
            before_.emplace(key, Before{image, sidecar, SidecarState::absent()});
            order_.push_back(key);
        }
        UndoSnapshotStore::Capture captured = UndoSnapshotStore::captureState(sidecar);
        if (captured.bytes) store_->storeBlob(*captured.bytes, *captured.state.blob, pins_.get());
        std::lock_guard guard(lock_);
        before_[key].state = std::move(captured.state);
    }
}

void BrowserUndo::Transaction::finish() {
    std::vector<Before> recorded;
    {
        std::unique_lock guard(lock_);
        if (finished_) return;
        finished_ = true;
        settled_.wait(guard, [this] { return recordsInFlight_ == 0; });
        for (const std::string& key : order_)
            if (auto found = before_.find(key); found != before_.end()) recorded.push_back(found->second);
    }

    UndoGesture gesture{actionName_, {}, {}};
    for (const Before& entry : recorded) {
        UndoSnapshotStore::Capture after;
        {
            // A writer holds this lock from its announcement to the end of its write.
            const XMPWriter::SidecarEditLock writing(entry.sidecar);
            after = UndoSnapshotStore::captureState(entry.sidecar);
        }
        if (after.bytes) store_->storeBlob(*after.bytes, *after.state.blob, pins_.get());
        if (after.state.matches(entry.state)) continue;
        gesture.steps.push_back(SidecarStep{entry.image, entry.sidecar, std::move(after.state), entry.state});
    }
    slot_->fill(std::move(gesture));
}

}  // namespace vt
