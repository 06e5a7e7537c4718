// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Metadata/OperationsLog/XMPOperationsLogger.h"

#include <QWidget>

class QPushButton;

namespace vt {

namespace logpanel {
class ScrollColumn;
}

// The "XMP Ops" tab: the process-wide log of sidecar operations, newest first, with a button
// that empties it.
class XMPOperationsView : public QWidget {
    Q_OBJECT
public:
    explicit XMPOperationsView(XMPOperationsLogger& logger, QWidget* parent = nullptr);

    QPushButton* clearButton() const { return clear_; }
    // Rows shown (0 while the empty state is up).
    int rowCount() const { return rowCount_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void scheduleRebuild();
    void rebuild();

    XMPOperationsLogger& logger_;
    QPushButton* clear_ = nullptr;
    logpanel::ScrollColumn* list_ = nullptr;
    QWidget* empty_ = nullptr;
    int rowCount_ = 0;
    // The log changed since the rows were made; a rebuild waits on the main queue.
    bool stale_ = false;
    bool rebuildQueued_ = false;
    platform::Subscription subscription_;
};

}  // namespace vt
