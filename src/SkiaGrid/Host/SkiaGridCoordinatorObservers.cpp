// SPDX-License-Identifier: GPL-3.0-or-later
// The notifications the grid host reacts to, in the order they are registered.
#include "SkiaGrid/Host/SkiaGridCoordinator.h"

#include "Browser/Undo/BrowserUndo.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Notifications/ApplicationNotifications.h"
#include "SkiaGrid/Host/GridBadgeValues.h"
#include "SkiaGrid/View/GridViewCore.h"

namespace vt {

namespace fs = std::filesystem;
using platform::Notification;

namespace {

// A user-info value of another type counts as absent.
std::optional<fs::path> urlValue(const Notification& note, const char* key) {
    const auto found = note.userInfo.find(key);
    if (found == note.userInfo.end()) return std::nullopt;
    const std::string* text = found->second.asString();
    // Empty text counts as absent too, so callers never act on an empty path.
    if (!text || text->empty()) return std::nullopt;
    return fs::path(*text);
}

// Unlike urlValue, this passes empty text on as a value.
std::optional<std::string> textValue(const Notification& note, const char* key) {
    const auto found = note.userInfo.find(key);
    if (found == note.userInfo.end()) return std::nullopt;
    const std::string* text = found->second.asString();
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

// Accepts integers only; a number sent as text is not converted and counts as absent.
std::optional<std::int64_t> integerValue(const Notification& note, const char* key) {
    const auto found = note.userInfo.find(key);
    if (found == note.userInfo.end() || !found->second.isInteger()) return std::nullopt;
    return found->second.asInt();
}

}  // namespace

// Registers a reaction on the main queue and keeps its token in observers_, so installObservers
// can remove it later. The reaction gets the locked coordinator as an argument and must use that
// instead of capturing this, which would bypass the lifetime check.
void SkiaGridCoordinator::observe(const std::string& name,
                                  std::function<void(SkiaGridCoordinator&, const Notification&)> reaction) {
    observers_.push_back(center().addObserver(
        name, platform::DispatchQueue::main(),
        [weak = weak_from_this(), reaction = std::move(reaction)](const Notification& note) {
            // A notification that arrives after the grid is gone does nothing.
            if (auto self = weak.lock()) reaction(*self, note);
        }));
}

// The coordinator must already be owned by a shared_ptr: shared_from_this throws otherwise, so
// this cannot be called from the constructor.
void SkiaGridCoordinator::installObservers() {
    activeGridSelectionProvider() = std::static_pointer_cast<GridSelectionProviding>(shared_from_this());
    // The undo manager is looked up on every request, not stored, so the answer follows the
    // window. It is null once the coordinator or its view is gone, or when the host supplies none.
    BrowserUndo::shared().setUndoManagerProvider([weak = weak_from_this()]() -> std::shared_ptr<platform::UndoManager> {
        auto self = weak.lock();
        if (!self || self->view_.expired() || !self->services_.windowUndoManager) return nullptr;
        return self->services_.windowUndoManager();
    });

    // Earlier registrations are removed first, so calling this again does not make each
    // notification react twice.
    for (const auto& token : observers_) center().removeObserver(token);
    observers_.clear();

    observe("SelectAllImages", [](SkiaGridCoordinator& self, const Notification&) {
        if (auto view = self.view_.lock()) view->selectAllImages();
    });
    observe("CacheInvalidated", [](SkiaGridCoordinator& self, const Notification& note) { self.invalidateThumbnail(note); });
    // Beyond the thumbnail, a rotation or a metadata reset also marks the items themselves as
    // needing a refresh; a plain cache invalidation does not.
    observe("ImageRotationChanged", [](SkiaGridCoordinator& self, const Notification& note) {
        self.invalidateThumbnail(note);
        self.itemsNeedRefresh_ = true;
    });
    observe("XMPMetadataReset", [](SkiaGridCoordinator& self, const Notification& note) {
        self.invalidateThumbnail(note);
        self.itemsNeedRefresh_ = true;
    });
    observe("ImageRotationRequested", [](SkiaGridCoordinator& self, const Notification& note) {
        const auto url = urlValue(note, "imageURL");
        const auto turns = integerValue(note, "quarterTurns");
        if (!url || !turns) return;
        if (auto view = self.view_.lock()) view->noteRotationForURL(*url, *turns);
    });
    observe("RotateImage", [](SkiaGridCoordinator& self, const Notification& note) {
        // Only the grid in the key window may answer, so that one request does not rotate
        // selections elsewhere. An unset isKeyWindow counts as not being key.
        if (!self.services_.isKeyWindow || !self.services_.isKeyWindow()) return;
        const auto direction = textValue(note, "direction");
        if (!direction) return;
        const auto targets = self.actionTargets();
        if (targets.empty()) return;
        // The two flags have opposite meanings: the host's rotate takes true for clockwise, the
        // built-in one takes true for counter-clockwise. "clockwise" therefore sends true to the
        // first and false to the second. Any other text turns counter-clockwise.
        if (self.services_.rotate) self.services_.rotate(targets, *direction == "clockwise");
        else self.rotate(targets, *direction != "clockwise");
    });
    observe("ResetXMPMetadata", [](SkiaGridCoordinator& self, const Notification&) {
        if (self.services_.resetXMPMetadata) self.services_.resetXMPMetadata();
        else self.resetXMPMetadata();
    });
    observe("RestoreGridFocus", [](SkiaGridCoordinator& self, const Notification&) {
        // The coordinator or its view may disappear during the delay, so the block holds a weak
        // reference and checks both again before focusing.
        platform::onMainAfter(platform::Duration(kRestoreFocusDelay), [weak = self.weak_from_this()] {
            auto coordinator = weak.lock();
            if (coordinator && !coordinator->view_.expired() && coordinator->services_.focusGrid)
                coordinator->services_.focusGrid(false);
        });
    });
    observe(platform::windowDidBecomeKeyNotification, [](SkiaGridCoordinator& self, const Notification& note) {
        // The notification can concern any window, so its object is compared with the view's own
        // window first. Without an isViewWindow hook the grid leaves the focus alone.
        if (self.view_.expired() || !self.services_.isViewWindow || !self.services_.isViewWindow(note.object)) return;
        if (self.services_.focusGrid) self.services_.focusGrid(true);
    });
    observe("XMPRatingChanged", [](SkiaGridCoordinator& self, const Notification& note) {
        const auto url = urlValue(note, "imageURL");
        const auto rating = integerValue(note, "rating");
        if (!url || !rating) return;
        if (auto view = self.view_.lock()) view->setRatingForURL(*rating, *url);
        // The view already shows the new rating; this discards the metadata read before the
        // change, so that the old value is not kept.
        self.forgetLazyXMP(*url);
    });
    observe("XMPLabelChanged", [](SkiaGridCoordinator& self, const Notification& note) {
        const auto url = urlValue(note, "imageURL");
        if (!url) return;
        // A missing label is not ignored, unlike a missing rating above: it goes to
        // labelColorForName as an empty optional, and the view is updated with the result.
        if (auto view = self.view_.lock()) view->setLabelColorForURL(labelColorForName(textValue(note, "label")), *url);
        self.forgetLazyXMP(*url);
    });
    observe("SetColorLabel", [](SkiaGridCoordinator& self, const Notification& note) {
        const auto targets = self.actionTargets();
        if (targets.empty()) return;
        std::optional<std::string> name;
        // Only the five label names; any other text removes the labels.
        if (const auto label = textValue(note, "label"); label && xmpColorLabel(*label)) name = *label;
        if (self.services_.applyColorLabel) self.services_.applyColorLabel(name, targets);
        else self.applyColorLabel(name, targets);
    });
    observe("DuplicateSelectedImages", [](SkiaGridCoordinator& self, const Notification&) {
        if (self.services_.duplicateSelectedImages) self.services_.duplicateSelectedImages();
        else self.duplicateAsAlias();
    });
    observe("FileCopiedToFolder", [](SkiaGridCoordinator& self, const Notification& note) {
        const auto folder = urlValue(note, "folderURL");
        if (!folder) return;
        // The retry record is cleared before the cell is invalidated, so a reload set off by the
        // invalidation does not meet the old record.
        self.thumbnails_->forgetFolderRetries(*folder);
        if (auto view = self.view_.lock()) view->invalidateThumbnailForURL(*folder);
        // The folder's count changed as well.
        if (self.folderCounts_.count(*folder)) {
            // The count is requested again only for a folder that already had one and is still
            // listed; the identifier is derived from the path to check that.
            if (const auto id = BrowserItem::folder(*folder).id(); self.isListed(id))
                self.requestFolderCount(*folder, id);
        }
    });
}

// Shared by the cache, rotation and metadata reset notifications. It also drops the lazily read
// metadata, so picture and sidecar values are renewed together.
void SkiaGridCoordinator::invalidateThumbnail(const Notification& note) {
    const auto url = urlValue(note, "imageURL");
    if (!url) return;
    if (auto view = view_.lock()) view->invalidateThumbnailForURL(*url);
    forgetLazyXMP(*url);
}

// Discards what was read from the image's sidecar and requests it again if the image is still
// listed. An image that is no longer listed gets no new read.
void SkiaGridCoordinator::forgetLazyXMP(const fs::path& image) {
    // The same string is the key in lazyXMP_, lazyXMPInFlight_ and lazyXMPOutdated_, so all three
    // must be given the path in this form.
    const std::string path = image.string();
    lazyXMP_.erase(path);
    // A read already on its way may have seen the sidecar before the change: its answer is
    // dropped and the photo read again.
    if (lazyXMPInFlight_.count(path)) lazyXMPOutdated_.insert(path);
    // The cell shows the sidecar as it is now, whether or not a rescan follows.
    if (const auto id = listedImageID(path)) requestLazyXMP(image, std::string(*id));
}

}  // namespace vt
