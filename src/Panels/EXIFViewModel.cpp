// SPDX-License-Identifier: GPL-3.0-or-later
#include "Panels/EXIFViewModel.h"

#include "Browser/Selection/SelectionManager.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Image/Exif/ExifReader.h"

namespace vt {

// Reads the selected image's properties on a queue and publishes them on the main thread. start()
// subscribes to the selection and runs a first read. Each reload takes a ticket from the
// generation counter, and its result is published only while that ticket is the latest.
ValueMap EXIFViewModel::readProperties(const std::filesystem::path& image) {
    auto properties = platform::ExifReader::imageProperties(image);
    return properties ? std::move(properties.value()) : ValueMap{};
}

EXIFViewModel::EXIFViewModel(SelectionManager& selection, Reader reader, platform::QueuePtr queue)
    : selection_(selection), reader_(std::move(reader)), queue_(std::move(queue)) {}

EXIFViewModel::~EXIFViewModel() = default;

void EXIFViewModel::start() {
    selectionSubscription_ = selection_.selectedImageURL().subscribe([this](const auto&) { reloadProperties(); });
    reloadProperties();
}

std::optional<ImageFile> EXIFViewModel::selectedImageFile() const { return selection_.selectedImageFile(); }

void EXIFViewModel::reloadProperties() {
    // Counted up before the selection is looked at, so that clearing it also outdates a read still
    // under way, which would otherwise refill the emptied properties.
    const std::uint64_t ticket = ++state_->generation;
    const std::optional<ImageFile> file = selection_.selectedImageFile();
    if (!file) {
        state_->props.set({});
        return;
    }
    // The queued work copies the reader and holds the state weakly, so it never touches this
    // object.
    std::weak_ptr<State> weak = state_;
    queue_->async([weak, ticket, url = file->url(), reader = reader_] {
        ValueMap props = reader(url);
        platform::onMain([weak, ticket, props = std::move(props)]() mutable {
            const auto state = weak.lock();
            // A newer read (another image, or none) has been started since: its answer counts.
            if (!state || state->generation != ticket) return;
            state->props.set(std::move(props));
        });
    });
}

}  // namespace vt
