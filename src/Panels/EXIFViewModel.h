// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/Items/ImageFile.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/Value.h"
#include "Platform/Observable/Published.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace vt {

class SelectionManager;

// The state of the EXIF tab: the selected image's property dictionary, read off the main
// thread whenever the tab comes on screen or the selection changes. Until a read ends the
// previous image's properties stay; a read that ends after a newer one was started is
// dropped. Main thread only.
class EXIFViewModel {
public:
    using Reader = std::function<ValueMap(const std::filesystem::path&)>;

    // The image I/O's properties of image 0; empty when the file cannot be read.
    static ValueMap readProperties(const std::filesystem::path& image);

    explicit EXIFViewModel(SelectionManager& selection, Reader reader = readProperties,
                           platform::QueuePtr queue = platform::DispatchQueue::global(platform::QoS::userInitiated));
    ~EXIFViewModel();
    EXIFViewModel(const EXIFViewModel&) = delete;
    EXIFViewModel& operator=(const EXIFViewModel&) = delete;

    // Starts a read of the selected image (or empties the properties without one), and
    // follows every later change of the selected image.
    void start();
    void reloadProperties();

    std::optional<ImageFile> selectedImageFile() const;
    platform::Published<ValueMap>& props() { return state_->props; }

private:
    struct State {
        platform::Published<ValueMap> props;
        std::uint64_t generation = 0;
    };
    SelectionManager& selection_;
    Reader reader_;
    platform::QueuePtr queue_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
    platform::Subscription selectionSubscription_;
};

}  // namespace vt
