// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cache/Status/CacheStatus.h"
#include "Panels/CacheStatusPillText.h"
#include "Platform/Observable/Published.h"

#include <QWidget>

#include <functional>
#include <optional>

class QTimer;

namespace vt {

// The rounded badge of the main window's top bar that shows whether thumbnails are being
// generated: a spinner with the job and the counts while the cache works, a green check and
// "Cache OK" when it is idle. A compact pill shows only the spinner or the check.
class CacheStatusPill : public QWidget {
    Q_OBJECT
public:
    // The backlog of thumbnails waiting (cache and scheduler), read on the main thread.
    using WaitingReader = std::function<std::int64_t()>;
    // Follows the shared thumbnail cache's status and backlog, or `status` (and `waiting`,
    // when given) in tests.
    explicit CacheStatusPill(bool compact, platform::Published<CacheStatus>* status = nullptr,
                             QWidget* parent = nullptr, WaitingReader waiting = {});

    bool compact() const { return compact_; }
    const CacheStatusPillText& text() const { return text_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void show(const CacheStatus& status);
    void pollWaiting();

    bool compact_;
    CacheStatusPillText text_;
    QTimer* spin_ = nullptr;
    int spinPhase_ = 0;
    platform::Subscription subscription_;
    CacheStatus status_;
    WaitingReader waitingReader_;
    std::optional<std::int64_t> waiting_;
};

}  // namespace vt
