// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/Items/ImageFile.h"
#include "Metadata/Model/XMPMetadata.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Observable/Published.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vt {

class SelectionManager;

// What the XMP data tab has loaded for one image: its XMP (sidecar and embedded packet
// merged), where its sidecar is or would be written, and the sidecar's text.
struct XMPDataState {
    std::optional<XMPMetadata> xmpMetadata;
    bool xmpFileExists = false;
    std::string xmpFilePath;
    std::string rawXML;  // empty without a sidecar or when it is not UTF-8 text
    std::optional<std::string> aliasOrigin;  // the origin's name when the image is an alias copy
};

// The state of the XMP data tab, loaded off the main thread for the selected image whenever
// the tab comes on screen, the selection changes, or the folder model's entry of the selected
// image changes (it is listed, its sidecar data is read again after a write, an undo or
// another program's change). A load that ends after a newer one was started is dropped, so a
// slow old file never replaces the current image's data. Main thread only.
class XMPDataViewModel {
public:
    using Loader = std::function<XMPDataState(const std::filesystem::path&)>;

    // The default load: a private sidecar manager (the process-wide parse memo still
    // answers), the sidecar or its future location, the sidecar's text and the alias origin.
    static XMPDataState load(const std::filesystem::path& image);

    explicit XMPDataViewModel(SelectionManager& selection, Loader loader = load,
                              platform::QueuePtr queue = platform::DispatchQueue::global(platform::QoS::userInitiated));
    ~XMPDataViewModel();
    XMPDataViewModel(const XMPDataViewModel&) = delete;
    XMPDataViewModel& operator=(const XMPDataViewModel&) = delete;

    void start();
    void loadXMPData();

    std::optional<ImageFile> selectedImageFile() const;
    platform::Published<XMPDataState>& state() { return shared_->state; }
    // Whether the raw XML is expanded; folded again by every completed load.
    platform::Published<bool>& showXML() { return shared_->showXML; }

private:
    struct Shared {
        platform::Published<XMPDataState> state;
        platform::Published<bool> showXML{false};
        std::uint64_t generation = 0;
    };
    // What the last load was for: the selected image's entry in the folder model.
    struct LoadedEntry {
        std::optional<std::filesystem::path> url;
        bool listed = false;
        bool hasXMPSidecar = false;
        SharedValue<XMPMetadata> xmp;
        bool operator==(const LoadedEntry&) const = default;
    };
    LoadedEntry selectedEntry() const;
    void reloadIfEntryChanged();

    SelectionManager& selection_;
    Loader loader_;
    platform::QueuePtr queue_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    LoadedEntry loaded_;
    platform::Subscription selectionSubscription_;
    platform::Subscription imagesSubscription_;
};

}  // namespace vt
