// SPDX-License-Identifier: GPL-3.0-or-later
#include "Panels/XMPDataViewModel.h"

#include "Browser/Selection/SelectionManager.h"
#include "Metadata/Sidecar/XMPSidecarManager.h"
#include "Metadata/Sidecar/XMPWriter.h"
#include "Metadata/Text/UnicodeText.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Files/FileUtil.h"
#include "Presets/Aliases/AliasCopies.h"

#include <system_error>

namespace vt {

// Keeps the XMP tab's state in step with the selected image. start() subscribes to the selection
// and the image list and then loads; loadXMPData() runs the loader on a queue and hands the result
// back to the main queue, where it is published. load() is the default loader and uses no member
// of the model, so it can run on that queue. A generation counter in the shared state decides
// which result may still be published.
XMPDataState XMPDataViewModel::load(const std::filesystem::path& image) {
    XMPSidecarManager manager;
    XMPDataState state;
    state.xmpMetadata = manager.metadata(image);
    const std::filesystem::path sidecar = manager.sidecarURL(image).value_or(XMPWriter::sidecarURLForWriting(image));
    state.xmpFilePath = sidecar.string();
    std::error_code ec;
    // With the error code, a failed lookup counts as no file instead of throwing.
    state.xmpFileExists = std::filesystem::exists(sidecar, ec);
    if (state.xmpFileExists) {
        auto text = platform::readFile(sidecar);
        if (text && isValidUTF8(*text)) state.rawXML = std::move(text.value());
    }
    state.aliasOrigin = aliasOrigin(image);
    return state;
}

XMPDataViewModel::XMPDataViewModel(SelectionManager& selection, Loader loader, platform::QueuePtr queue)
    : selection_(selection), loader_(std::move(loader)), queue_(std::move(queue)) {}

XMPDataViewModel::~XMPDataViewModel() = default;

void XMPDataViewModel::start() {
    selectionSubscription_ = selection_.selectedImageURL().subscribe([this](const auto&) { loadXMPData(); });
    // The folder model's list is what the grid shows too: the tab follows each change of the
    // selected image's entry, including its first listing after a start.
    if (const auto source = selection_.imageSource())
        imagesSubscription_ = source->subscribeToImages([this] { reloadIfEntryChanged(); });
    loadXMPData();
}

XMPDataViewModel::LoadedEntry XMPDataViewModel::selectedEntry() const {
    LoadedEntry entry;
    entry.url = selection_.selectedImageURL().get();
    const auto source = selection_.imageSource();
    if (!entry.url || !source) return entry;
    // An image that is not in the list keeps listed false, so its first listing makes the entry
    // differ from loaded_ and triggers a reload.
    for (const ImageFile& image : source->allImages()) {
        if (image.url() != *entry.url) continue;
        entry.listed = true;
        entry.hasXMPSidecar = image.hasXMPSidecar;
        entry.xmp = image.xmpMetadata;
        break;
    }
    return entry;
}

void XMPDataViewModel::reloadIfEntryChanged() {
    if (selectedEntry() != loaded_) loadXMPData();
}

std::optional<ImageFile> XMPDataViewModel::selectedImageFile() const { return selection_.selectedImageFile(); }

void XMPDataViewModel::loadXMPData() {
    // Raised before the check for a file, so that clearing the selection also invalidates a load
    // still under way.
    const std::uint64_t ticket = ++shared_->generation;
    // Recorded when the load starts, not when it ends: list changes that leave this entry alone do
    // not start it again.
    loaded_ = selectedEntry();
    const std::optional<ImageFile> file = selection_.selectedImageFile();
    if (!file) {
        // The path and the disclosure keep their values; nothing else of the old image stays.
        XMPDataState cleared;
        cleared.xmpFilePath = shared_->state->xmpFilePath;
        shared_->state.set(std::move(cleared));
        return;
    }
    std::weak_ptr<Shared> weak = shared_;
    // Captures copies and a weak pointer, never this, because the model may be gone before the
    // loader returns.
    queue_->async([weak, ticket, url = file->url(), loader = loader_] {
        XMPDataState loaded = loader(url);
        platform::onMain([weak, ticket, loaded = std::move(loaded)]() mutable {
            const auto shared = weak.lock();
            // If image A got ticket 1 and B got ticket 2, a late A finds generation 2 and is
            // dropped.
            if (!shared || shared->generation != ticket) return;
            // Folded before the new state goes out, so its observers do not find the old image's
            // expansion.
            shared->showXML.set(false);
            shared->state.set(std::move(loaded));
        });
    });
}

}  // namespace vt
