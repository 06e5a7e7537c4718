// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/UI/Status/SyncStatusToolbarItem.h"

#include "Platform/UI/SpokeSpinner.h"
#include "Platform/UI/SystemFont.h"
#include "Sync/Manager/LibrarySyncManager.h"
#include "Sync/Status/SyncStatusPresentation.h"
#include "Sync/UI/Status/SyncSymbol.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace vt {

namespace {

// Keeps the toolbar's sync control in step with two sources, the manager's status and the activity
// feed. Both subscriptions end in refresh(), which reads the status again and rewrites the child
// widgets, so it does not matter which of the two fired. A status change goes through the queue
// peak first, and refresh() hands the resulting value to an open popover. A left click opens the
// popover or closes it, with popover_ telling which of the two is due.
constexpr int itemHeight = 22;
constexpr int symbolSize = 16;

class ActivityDot : public QWidget {
public:
    ActivityDot() { setFixedSize(6, 6); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(syncTintColor(SyncTint::orange, this));
        p.drawEllipse(rect());
    }
};

}  // namespace

SyncStatusToolbarItem::SyncStatusToolbarItem(bool compact, LibrarySyncManager& manager, SyncActivityFeed activity,
                                             SyncStatusPopover::Services popoverServices, QWidget* parent)
    : QWidget(parent), compact_(compact), manager_(manager), activity_(std::move(activity)),
      popoverServices_(std::move(popoverServices)) {
    setObjectName("syncStatusItem");
    setFixedHeight(itemHeight);
    setCursor(Qt::PointingHandCursor);
    // The layout is installed on the item itself, so addWidget() makes the item the parent of the
    // parts created below without one, and Qt deletes them with it.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(6);
    symbol_ = new QLabel;
    symbol_->setFixedSize(symbolSize, symbolSize);
    row->addWidget(symbol_, 0, Qt::AlignVCenter);
    spinner_ = new platform::SpokeSpinner(12, platform::SpokeSpinnerLook::compact);
    row->addWidget(spinner_, 0, Qt::AlignVCenter);
    dot_ = new ActivityDot;
    row->addWidget(dot_, 0, Qt::AlignVCenter);
    title_ = new QLabel;
    title_->setFont(platform::systemFont(10));
    title_->setVisible(!compact_);
    row->addWidget(title_, 0, Qt::AlignVCenter);

    // The status the item finds when it appears does not count towards the peak: only
    // changes seen from here on do.
    subscriptions_.push_back(manager_.status.subscribe([this](const LibrarySyncStatus& status) {
        // The peak takes in the new status first, because refresh() passes its value on to an open
        // popover.
        peak_.observe(status);
        refresh();
    }));
    subscriptions_.push_back(activity_.subscribe([this] { refresh(); }));
    refresh();
}

SyncStatusToolbarItem::~SyncStatusToolbarItem() {
    if (popover_) popover_->deleteLater();
}

void SyncStatusToolbarItem::refresh() {
    const LibrarySyncStatus status = manager_.status.get();
    const SyncStatusPresentation presentation(status);
    spinner_->setVisible(presentation.isBusy);
    symbol_->setVisible(!presentation.isBusy);
    // While busy, the hidden label keeps its last pixmap; the first refresh afterwards draws a new
    // one.
    if (!presentation.isBusy)
        symbol_->setPixmap(syncSymbolPixmap(QString::fromStdString(presentation.symbol), symbolSize,
                                            syncTintColor(presentation.tint, this), devicePixelRatioF()));
    dot_->setVisible(activity_.unseenCount() > 0);
    title_->setText(QString::fromStdString(presentation.title));
    QPalette palette = title_->palette();
    // WindowText is the role a QLabel paints its text with. The tint is looked up in the item's
    // palette and not in the title's, whose WindowText this step overwrites.
    palette.setColor(QPalette::WindowText, syncTintColor(SyncStatusPresentation::titleTint(status), this));
    title_->setPalette(palette);
    setToolTip(tr("Cloud Sync: %1").arg(QString::fromStdString(presentation.detail)));
    if (popover_) popover_->setQueuePeak(peak_.value());
}

void SyncStatusToolbarItem::togglePopover() {
    if (popover_) {
        // popover_ stays set here; the handler of dismissed clears it.
        popover_->close();
        return;
    }
    popover_ = new SyncStatusPopover(manager_, activity_, peak_.value(), popoverServices_, this);
    connect(popover_, &SyncStatusPopover::dismissed, this, [this] {
        // The signal comes from the popover itself, so its deletion waits for the event loop.
        // Clearing popover_ at once lets the next click build a new one.
        if (popover_) popover_->deleteLater();
        popover_ = nullptr;
    });
    // The anchor is the middle of the item's bottom edge in screen coordinates: for an item 100
    // wide it is the local point (50, 22).
    popover_->popUp(mapToGlobal(QPoint(width() / 2, height())));
}

void SyncStatusToolbarItem::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        togglePopover();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void SyncStatusToolbarItem::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // A faint white wash: 0.06 * 255 is 15.3, cut to an alpha of 15.
    p.setBrush(QColor(255, 255, 255, int(0.06 * 255)));
    p.drawRoundedRect(QRectF(rect()), 6, 6);
}

}  // namespace vt
