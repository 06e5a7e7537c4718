// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/Window/MainToolbarModel.h"
#include "Platform/Observable/Published.h"

#include <QWidget>

#include <functional>
#include <vector>

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QSlider;
class QToolButton;

namespace vt {

class CacheStatusPill;
class NewContentModel;

namespace platform {
class ElidedLabel;
}

// The row of controls at the top of the browser window's centre column: back, forward and
// parent, the open folder's name, the subfolder toggle, the thumbnail size, the image
// counter, the thumbnail-generation and iCloud status items, "Check Updates", "Clear Cache"
// and the log panel's button. It follows the folder model and adapts to its own width.
class MainToolbarView : public QWidget {
    Q_OBJECT
public:
    struct Services {
        std::function<void()> checkForUpdates;  // the updater's user-initiated check
        std::function<void()> clearCache;       // the thumbnail cache, without confirmation
    };
    // The iCloud status item, made by the part of the program that owns library sync; until
    // one is installed the bar has no iCloud item.
    using SyncStatusItemFactory = std::function<QWidget*(bool compact)>;
    static void setSyncStatusItemFactory(SyncStatusItemFactory factory);
    static bool hasSyncStatusItemFactory();

    // Empty services: the shared updater and thumbnail cache.
    explicit MainToolbarView(NewContentModel& model, Services services = {}, QWidget* parent = nullptr);
    ~MainToolbarView() override;

    const main_toolbar::Layout& currentLayout() const { return layout_; }
    QToolButton* backButton() const { return back_; }
    QToolButton* forwardButton() const { return forward_; }
    QToolButton* parentButton() const { return parent_; }
    platform::ElidedLabel* folderName() const { return folderName_; }
    QCheckBox* subfolderToggle() const { return subfolders_; }
    QWidget* thumbnailSizeControl() const { return sizeControl_; }
    QSlider* thumbnailSlider() const { return slider_; }
    QWidget* imageCounter() const { return counter_; }
    QLabel* counterLabel() const { return counterText_; }
    QLabel* skippedLabel() const { return skippedText_; }
    CacheStatusPill* statusPill() const { return pill_; }
    QWidget* syncStatusItem() const { return syncItem_; }
    QPushButton* checkUpdatesButton() const { return checkUpdates_; }
    QPushButton* clearCacheButton() const { return clearCache_; }
    QPushButton* logButton() const { return log_; }
    // "…" before the buttons, holding those that do not fit (hidden while all do).
    QToolButton* overflowButton() const { return overflow_; }

    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void build();
    void refresh();
    void applyWidth();
    void fitButtons();
    int requiredWidth(int buttonsInMenu) const;
    void replaceStatusItems(bool compact);
    void updateSymbols();

    NewContentModel& model_;
    Services services_;
    main_toolbar::Layout layout_;
    bool layoutApplied_ = false;

    QHBoxLayout* row_ = nullptr;
    QToolButton* back_ = nullptr;
    QToolButton* forward_ = nullptr;
    QToolButton* parent_ = nullptr;
    platform::ElidedLabel* folderName_ = nullptr;
    QCheckBox* subfolders_ = nullptr;
    QWidget* sizeControl_ = nullptr;
    QLabel* sizeSymbol_ = nullptr;
    QSlider* slider_ = nullptr;
    QWidget* counter_ = nullptr;
    QLabel* counterText_ = nullptr;
    QLabel* skippedText_ = nullptr;
    CacheStatusPill* pill_ = nullptr;
    QWidget* syncItem_ = nullptr;
    QPushButton* checkUpdates_ = nullptr;
    QPushButton* clearCache_ = nullptr;
    QPushButton* log_ = nullptr;
    QToolButton* overflow_ = nullptr;
    std::vector<platform::Subscription> subscriptions_;
};

}  // namespace vt
