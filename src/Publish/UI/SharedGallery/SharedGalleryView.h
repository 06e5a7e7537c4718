// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Observable/Published.h"
#include "Publish/SharedGallery/SharedGalleryViewModel.h"

#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedLayout;

namespace vt {

class SharedPhotoGrid;

// The window's content: a spinner with the message while loading, the failure with "Try
// Again", or the photo grid above a footer with the count. Every text from the share or its
// records is shown as plain text.
class SharedGalleryView : public QWidget {
public:
    explicit SharedGalleryView(std::shared_ptr<SharedGalleryViewModel> model, QWidget* parent = nullptr);

    QLabel* loadingMessage() const { return loadingMessage_; }
    QLabel* failureMessage() const { return failureMessage_; }
    QPushButton* tryAgainButton() const { return tryAgain_; }
    QLabel* countLabel() const { return count_; }
    SharedPhotoGrid* grid() const { return grid_; }
    QScrollArea* scrollArea() const { return scroll_; }
    // 0 loading, 1 failed, 2 loaded.
    int currentPage() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showState(const SharedGalleryViewModel::State& state);

    std::shared_ptr<SharedGalleryViewModel> model_;
    QStackedLayout* pages_ = nullptr;
    QLabel* loadingMessage_ = nullptr;
    QLabel* failureMessage_ = nullptr;
    QPushButton* tryAgain_ = nullptr;
    QLabel* count_ = nullptr;
    SharedPhotoGrid* grid_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    platform::Subscription stateSubscription_;
    platform::Subscription downloadingSubscription_;
};

}  // namespace vt
