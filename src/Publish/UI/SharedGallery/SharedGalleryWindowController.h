// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Values/Share.h"
#include "Publish/SharedGallery/SharedGalleryViewModel.h"

#include <QMainWindow>

#include <map>
#include <memory>
#include <string>

namespace vt {

class SharedGalleryView;

// The window of one gallery someone shared: one per gallery zone, kept in `openWindows` from
// `open` until the user closes it.
class SharedGalleryWindowController : public QMainWindow {
public:
    static constexpr const char* frameAutosaveName = "SharedGalleryWindow";
    static constexpr int contentWidth = 720;
    static constexpr int contentHeight = 480;

    // Shows the window of the invitation's gallery zone, building it when none is open. An
    // open window is brought to the front as it is, without a reload.
    static SharedGalleryWindowController* open(const cloud::ShareMetadata& metadata);
    static SharedGalleryWindowController* open(const cloud::ShareMetadata& metadata, SharedGalleryService& service);
    // Zone name to the controller of its open window (main thread only).
    static std::map<std::string, SharedGalleryWindowController*>& openWindows();

    SharedGalleryWindowController(const cloud::ShareMetadata& metadata, std::string key, SharedGalleryService& service);

    const std::string& key() const { return key_; }
    const std::shared_ptr<SharedGalleryViewModel>& viewModel() const { return viewModel_; }
    SharedGalleryView* view() const { return view_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void presentSavePanel(const SharedPhoto& photo, const std::filesystem::path& downloaded);
    void showAlert(const std::string& message, const std::string& informativeText, std::function<void()> dismissed);
    void restoreFrame();

    std::string key_;
    std::shared_ptr<SharedGalleryViewModel> viewModel_;
    SharedGalleryView* view_ = nullptr;
};

}  // namespace vt
