// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Result.h"
#include "Publish/Galleries/PublishedGalleriesAlert.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <string>

class QWidget;

namespace vt {

class PublishService;
class PublishedGalleriesView;
class PublishedGalleriesViewModel;
class PublishedGalleriesQtAlertWindow;
class PublishedGalleryStore;

// The single Published Galleries window. `show` builds it on first use and otherwise brings
// the open one to the front; closing it releases the controller, its model and its content,
// so the next window starts with no progress, errors or copied mark.
class PublishedGalleriesWindowController {
public:
    static constexpr int contentWidth = 600;
    static constexpr int contentHeight = 380;
    static constexpr const char* frameAutosaveName = "PublishedGalleriesWindow";

    // What a window is built with; anything left empty gets the real thing.
    struct Dependencies {
        std::shared_ptr<PublishedGalleryStore> store;     // the shared store
        std::shared_ptr<PublishService> service;          // the shared publishing service
        std::shared_ptr<PublishedGalleriesAlertPresenter> alerts;  // message boxes
        std::function<void(const std::string&)> copyToPasteboard;  // the clipboard
        // Hands a link to the desktop's browser (http and https only).
        std::function<Status(const std::string&)> openURL;
        std::function<void()> beep;
    };

    static void show();
    static PublishedGalleriesWindowController* current();
    // Test hook: what the next windows are built with.
    static void setDependenciesForTesting(Dependencies dependencies);

    PublishedGalleriesWindowController();
    ~PublishedGalleriesWindowController();
    PublishedGalleriesWindowController(const PublishedGalleriesWindowController&) = delete;
    PublishedGalleriesWindowController& operator=(const PublishedGalleriesWindowController&) = delete;

    // The window's will-close notice: empties the slot when it holds this controller.
    void windowWillClose();

    const std::shared_ptr<PublishedGalleriesViewModel>& viewModel() const { return viewModel_; }
    QWidget* window() const { return window_; }
    PublishedGalleriesView* content() const { return content_; }

private:
    std::shared_ptr<PublishedGalleriesViewModel> viewModel_;
    std::shared_ptr<PublishedGalleriesQtAlertWindow> alertWindow_;
    QPointer<QWidget> window_;
    PublishedGalleriesView* content_ = nullptr;
};

}  // namespace vt
