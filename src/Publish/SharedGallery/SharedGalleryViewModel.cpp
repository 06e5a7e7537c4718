// SPDX-License-Identifier: GPL-3.0-or-later
#include "Publish/SharedGallery/SharedGalleryViewModel.h"

#include "Platform/Workspace/Workspace.h"
#include "Publish/Galleries/PublishedGalleryTexts.h"
#include "Publish/SharedGallery/SharedDownloadFolder.h"
#include "Publish/SharedGallery/SharedImageType.h"
#include "Utils/Logging/Log.h"

namespace vt {

namespace fs = std::filesystem;

// Drives one shared-gallery window: loading chains acceptance and reading and publishes each stage
// as state, while opening and saving both go through one download routine that admits a single run
// per photo. The zone and scope learned from acceptance are stored on the model, and downloads use
// that scope, so they belong after a successful acceptance. Service callbacks hold the model
// weakly and do nothing to it once it is gone. Alerts, file opening and the save panel are
// replaceable callbacks, checked for being set before use.
std::shared_ptr<SharedGalleryViewModel> SharedGalleryViewModel::create(cloud::ShareMetadata metadata,
                                                                       SharedGalleryService& service) {
    return std::make_shared<SharedGalleryViewModel>(std::move(metadata), service);
}

// The owner's name is read before the metadata is moved away. This relies on `ownerName` being
// declared before `metadata` in the class, since members are initialised in declaration order.
SharedGalleryViewModel::SharedGalleryViewModel(cloud::ShareMetadata shareMetadata, SharedGalleryService& galleryService)
    : ownerName(SharedGalleryService::ownerName(shareMetadata.ownerIdentity)),
      service(galleryService),
      metadata(std::move(shareMetadata)),
      openFile([](const fs::path& file) { return platform::Workspace::openFile(file); }) {}

void SharedGalleryViewModel::load() {
    if (!metadata) return;
    state.set(State::loading(openingMessage));
    // Each load takes a new number and both callbacks compare theirs with the current one. If a
    // second load raises it from 1 to 2, a late answer carrying 1 is dropped at either stage and
    // cannot overwrite the newer state.
    const std::uint64_t generation = ++loadGeneration_;
    std::weak_ptr<SharedGalleryViewModel> weak = weak_from_this();
    service.accept(*metadata, [weak, generation](SharedGalleryResult<SharedGalleryService::Acceptance> accepted) {
        auto self = weak.lock();
        if (!self || generation != self->loadGeneration_) return;
        if (!accepted) return self->fail(accepted.error());
        self->zoneID = accepted->zoneID;
        self->scope = accepted->scope;
        self->state.set(State::loading(loadingPhotosMessage));
        // The inner callback captures the weak pointer again rather than `self`, so a running read
        // does not keep a closed window's model alive.
        self->service.loadGallery(accepted->zoneID, accepted->scope, [weak, generation](SharedGalleryResult<SharedGallery> read) {
            auto model = weak.lock();
            if (!model || generation != model->loadGeneration_) return;
            if (!read) return model->fail(read.error());
            model->state.set(State::loaded(std::move(read.value())));
        });
    });
}

void SharedGalleryViewModel::fail(const SharedGalleryFailure& failure) {
    VT_BLOG("⚠️ SHARE: opening failed — " + failure.localizedDescription());
    state.set(State::failed(SharedGalleryService::acceptanceFailureText(failure)));
}

void SharedGalleryViewModel::download(const SharedPhoto& photo, std::function<void(const fs::path&)> then) {
    const std::string name = photo.id.recordName;
    // A second request for the same photo, whatever its action, waits for nothing: it is dropped.
    if (downloading->count(name)) return;
    // The name is entered before the request starts, so a second click made while the answer is
    // pending already finds it.
    downloading.modify([&](std::set<std::string>& names) { names.insert(name); });
    std::weak_ptr<SharedGalleryViewModel> weak = weak_from_this();
    service.downloadImage(photo, scope, [weak, name, filename = photo.filename, then = std::move(then)](
                                            SharedGalleryResult<fs::path> copy) {
        // Releases the photo for another download. Each path below has to reach it, or the photo
        // would stay marked as running and later requests for it would be dropped.
        auto finished = [weak, name] {
            if (auto self = weak.lock()) self->downloading.modify([&](std::set<std::string>& names) { names.erase(name); });
        };
        if (copy) {
            if (then) then(*copy);
            finished();
            return;
        }
        const std::string description = copy.error().localizedDescription();
        VT_BLOG("⚠️ SHARE: download of " + filename + " failed — " + description);
        auto self = weak.lock();
        // With an alert, the photo stays marked until the user dismisses it, so a repeated click
        // cannot stack a second alert; without a presenter it is released at once.
        if (self && self->showAlert) self->showAlert("Couldn't download “" + filename + "”", description, finished);
        else finished();
    });
}

void SharedGalleryViewModel::open(const SharedPhoto& photo) {
    std::weak_ptr<SharedGalleryViewModel> weak = weak_from_this();
    download(photo, [weak, filename = photo.filename](const fs::path& copy) {
        auto self = weak.lock();
        // Only an image of a known type, named with its type's extension, reaches the desktop:
        // the default application is chosen by name, and the bytes came from someone else.
        const auto type = SharedImageType::openableType(copy);
        // The target starts as the downloaded copy and changes in two cases: unrecognised content
        // turns it into an error, and a mismatched extension into a renamed file. JPEG bytes named
        // "a.txt" go on with "jpg", whereas "a.JPEG" is kept as it is.
        Result<fs::path> target = copy;
        if (!type) target = Error{EINVAL, localizedDescription(SharedGalleryError::notAnImage)};
        else if (!SharedImageType::hasExtensionOf(copy, *type))
            target = SharedDownloadFolder::withExtension(copy, SharedImageType::extensions(*type).front());
        if (!target) {
            VT_BLOG("⚠️ SHARE: download of " + filename + " failed — " + target.error().message);
            // The dismissal does nothing here because the surrounding download releases the photo
            // itself once this callback returns.
            if (self && self->showAlert) self->showAlert("Couldn't download “" + filename + "”", target.error().message, [] {});
            return;
        }
        if (self && self->openFile) (void)self->openFile(*target);
    });
}

void SharedGalleryViewModel::save(const SharedPhoto& photo) {
    std::weak_ptr<SharedGalleryViewModel> weak = weak_from_this();
    download(photo, [weak, photo](const fs::path& copy) {
        auto self = weak.lock();
        if (self && self->presentSavePanel) self->presentSavePanel(photo, copy);
    });
}

void SharedGalleryViewModel::saveCopy(const fs::path& downloaded, const fs::path& destination, const std::string& filename) {
    std::error_code ignored;
    // `copy_file` without options reports an error when the target exists, so the old file has to
    // go first. A failed removal is not reported here; the copy that follows then fails and is
    // logged.
    fs::remove(destination, ignored);
    std::error_code error;
    fs::copy_file(downloaded, destination, error);
    if (error) VT_BLOG("⚠️ SHARE: saving failed (" + filename + ") — " + error.message());
}

std::string SharedGalleryViewModel::countText(std::size_t photos) {
    return publishedGalleryPhotoPhrase(static_cast<std::int64_t>(photos));
}

std::string SharedGalleryViewModel::windowTitle(const cloud::ShareMetadata& metadata) {
    if (!metadata.share.title.empty()) return metadata.share.title;
    if (auto owner = SharedGalleryService::ownerName(metadata.ownerIdentity)) return "Shared by " + *owner;
    return "Shared Gallery";
}

}  // namespace vt
