// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Observable/Published.h"
#include "Sync/Status/SyncActivityFeed.h"
#include "Sync/Status/SyncQueuePeak.h"
#include "Sync/UI/Status/SyncStatusPopover.h"

#include <QPointer>
#include <QWidget>

#include <vector>

class QLabel;

namespace vt::platform {
class SpokeSpinner;
}

namespace vt {

class LibrarySyncManager;

// The browser toolbar's library sync control: the status symbol or a spinner, an orange dot
// for shared-folder activity not yet looked at, and the status title unless compact. A click
// opens the sync popover below it; it keeps the queue peak that the popover's progress needs.
class SyncStatusToolbarItem : public QWidget {
    Q_OBJECT
public:
    SyncStatusToolbarItem(bool compact, LibrarySyncManager& manager, SyncActivityFeed activity,
                          SyncStatusPopover::Services popoverServices = {}, QWidget* parent = nullptr);
    ~SyncStatusToolbarItem() override;

    std::int64_t queuePeak() const { return peak_.value(); }
    bool showsPopover() const { return popover_ != nullptr; }
    SyncStatusPopover* popover() const { return popover_; }
    // Parts, for tests.
    QLabel* symbolLabel() const { return symbol_; }
    platform::SpokeSpinner* spinner() const { return spinner_; }
    QWidget* dot() const { return dot_; }
    QLabel* titleLabel() const { return title_; }

    void togglePopover();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    bool compact_;
    LibrarySyncManager& manager_;
    SyncActivityFeed activity_;
    SyncStatusPopover::Services popoverServices_;
    SyncQueuePeak peak_;
    QLabel* symbol_ = nullptr;
    platform::SpokeSpinner* spinner_ = nullptr;
    QWidget* dot_ = nullptr;
    QLabel* title_ = nullptr;
    QPointer<SyncStatusPopover> popover_;
    std::vector<platform::Subscription> subscriptions_;
};

}  // namespace vt
