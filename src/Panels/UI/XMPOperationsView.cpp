// SPDX-License-Identifier: GPL-3.0-or-later
#include "Panels/UI/XMPOperationsView.h"

#include "Panels/UI/LogPanelStyle.h"
#include "Panels/UI/PanelCards.h"
#include "Panels/XMPOperationRowText.h"
#include "Platform/Dispatch/MainQueue.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace vt {

namespace {

// Shows the operations log as cards, newest at the top, or a placeholder when the log is empty.
// The constructor lays out both and subscribes to the log; a change marks the rows stale and, if
// the view is visible, queues one rebuild on the main queue. A hidden view leaves the work to its
// next show event. A rebuild reads the logger's current list from scratch, so several changes
// collapse into one pass. The logger is held by reference and must outlive the view.
QWidget* operationRow(const XMPOperation& op) {
    auto* row = new logpanel::Card(logpanel::controlBackground().lighter(110), 4, 0, 2);
    row->column()->setContentsMargins(8, 4, 8, 4);
    auto* top = new QHBoxLayout;
    top->addWidget(logpanel::makeLabel(QString::fromStdString(op.operation), logpanel::monospaced(logpanel::kCaption, QFont::Bold),
                                       logpanel::orange(), nullptr, true));
    top->addWidget(logpanel::makeLabel(QString::fromStdString(operationTimeText(op.timestamp)),
                                       logpanel::monospaced(logpanel::kCaption2), logpanel::secondary(), nullptr, true));
    top->addStretch(1);
    row->column()->addLayout(top);
    auto* name = logpanel::makeLabel(QString::fromStdString(op.fileName), logpanel::monospaced(logpanel::kCaption),
                                     logpanel::label(), nullptr, true);
    name->setWordWrap(true);
    row->column()->addWidget(name);
    // Without details the card ends after the file name, with no blank line.
    if (!op.details.empty()) {
        auto* details = logpanel::makeLabel(QString::fromStdString(op.details), logpanel::monospaced(logpanel::kCaption2),
                                            logpanel::secondary(), nullptr, true);
        details->setWordWrap(true);
        row->column()->addWidget(details);
    }
    return row;
}

}  // namespace

XMPOperationsView::XMPOperationsView(XMPOperationsLogger& logger, QWidget* parent) : QWidget(parent), logger_(logger) {
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);

    auto* header = new QWidget(this);
    header->setAutoFillBackground(true);
    QPalette hp = header->palette();
    hp.setColor(QPalette::Window, logpanel::controlBackground());
    header->setPalette(hp);
    auto* hl = new QHBoxLayout(header);
    hl->setContentsMargins(12, 10, 12, 10);
    hl->addWidget(logpanel::makeLabel("XMP Operations Log", logpanel::font(logpanel::kHeadline, QFont::DemiBold), logpanel::label()));
    hl->addStretch(1);
    clear_ = new QPushButton("Clear", header);
    clear_->setFlat(true);
    clear_->setCursor(Qt::PointingHandCursor);
    clear_->setFont(logpanel::font(logpanel::kBody));
    clear_->setStyleSheet(QString("QPushButton { color: %1; border: none; padding: 0 2px; }").arg(logpanel::css(QColor(10, 132, 255))));
    // The button touches only the log; the rows follow through the subscription below, as they do
    // after other changes.
    connect(clear_, &QPushButton::clicked, this, [this] { logger_.clear(); });
    hl->addWidget(clear_);
    l->addWidget(header);
    l->addWidget(logpanel::makeDivider(this));

    // list_ and empty_ have the same stretch, and rebuild() shows just one of them, so that one
    // takes the space under the header.
    list_ = new logpanel::ScrollColumn(8, 2, this);
    l->addWidget(list_, 1);

    empty_ = new QWidget(this);
    auto* el = new QVBoxLayout(empty_);
    el->setAlignment(Qt::AlignCenter);
    el->setSpacing(16);
    for (auto* label : {logpanel::makeLabel(logpanel::symbolGlyph("doc.text"), logpanel::font(48), logpanel::secondary()),
                        logpanel::makeLabel("No XMP operations yet", logpanel::font(logpanel::kBody), logpanel::secondary()),
                        logpanel::makeLabel("Rotate images to see XMP operations", logpanel::font(logpanel::kCaption),
                                            logpanel::secondary())}) {
        label->setAlignment(Qt::AlignCenter);
        el->addWidget(label);
    }
    l->addWidget(empty_, 1);

    // Should subscribing call back at once, the view is not visible yet, so only stale_ is set and
    // the rebuild() below clears it again.
    subscription_ = logger_.operations().subscribe([this](const auto&) { scheduleRebuild(); });
    rebuild();
}

// A batch of edits logs one operation per photo: the rows are made again once the batch has
// been logged, and not at all while the tab is hidden.
void XMPOperationsView::scheduleRebuild() {
    // Set before the early return, so a change that comes while the view is hidden is still
    // remembered.
    stale_ = true;
    if (rebuildQueued_ || !isVisible()) return;
    rebuildQueued_ = true;
    // The view can be destroyed while this call waits; the QPointer is null then, where a captured
    // this would dangle.
    platform::onMain([self = QPointer<XMPOperationsView>(this)] {
        if (!self) return;
        self->rebuildQueued_ = false;
        // Checked again because showEvent() may have rebuilt meanwhile, or the view was hidden; in
        // that case stale_ stays set for the next show.
        if (self->stale_ && self->isVisible()) self->rebuild();
    });
}

void XMPOperationsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (stale_) rebuild();
}

void XMPOperationsView::rebuild() {
    stale_ = false;
    const auto& operations = logger_.operations().get();
    list_->clear();
    rowCount_ = 0;
    list_->setVisible(!operations.empty());
    empty_->setVisible(operations.empty());
    // New entries sit at the end of the log, so walking it backwards puts the newest on top.
    for (auto it = operations.rbegin(); it != operations.rend(); ++it) {
        list_->column()->addWidget(operationRow(*it));
        ++rowCount_;
    }
}

}  // namespace vt
