// SPDX-License-Identifier: GPL-3.0-or-later
#include "Panels/UI/CacheStateView.h"

#include "Panels/UI/LogPanelStyle.h"
#include "Panels/UI/PanelCards.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/ByteCountFormatter.h"
#include "Platform/UI/ElidedLabel.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace vt {

namespace {


using logpanel::clearLayout;

QWidget* padded(QWidget* inner, int h, int v) {
    auto* box = new QWidget;
    auto* l = new QHBoxLayout(box);
    l->setContentsMargins(h, v, h, v);
    l->addWidget(inner);
    return box;
}

QWidget* levelRow(const CacheEntryInfo& entry) {
    auto* row = new QWidget;
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(12, 5, 12, 5);
    l->setSpacing(10);
    auto* size = logpanel::makeLabel(QString::fromStdString(levelPixelSizeText(entry.resolution)),
                                     logpanel::monospaced(logpanel::kCaption), logpanel::label());
    size->setFixedWidth(62);
    l->addWidget(size);
    l->addWidget(logpanel::makeLabel(logpanel::symbolGlyph(entry.exists ? "checkmark.circle.fill" : "circle.dashed"),
                                     logpanel::font(12, QFont::Bold),
                                     entry.exists ? logpanel::green() : logpanel::secondary()));
    if (entry.exists) {
        l->addWidget(logpanel::makeLabel(QString::fromStdString(platform::fileStyleByteCount(entry.bytes)),
                                         logpanel::font(logpanel::kCaption), logpanel::label()));
        if (entry.modified) {
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(entry.modified->time_since_epoch());
            const QString time = QLocale().toString(QDateTime::fromMSecsSinceEpoch(ms.count()).time(), QLocale::ShortFormat);
            l->addWidget(logpanel::makeLabel(time, logpanel::font(logpanel::kCaption), logpanel::secondary()));
        }
    } else {
        l->addWidget(logpanel::makeLabel("not generated", logpanel::font(logpanel::kCaption), logpanel::secondary()));
    }
    l->addStretch(1);
    return row;
}

platform::ElidedLabel* pathLine(const QString& text, const QColor& colour) {
    auto* label = new platform::ElidedLabel(text);
    label->setElideMode(Qt::ElideLeft);
    label->setFont(logpanel::monospaced(10));
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
    label->setToolTip(text);
    return label;
}

}  // namespace

CacheStateView::CacheStateView(std::optional<std::filesystem::path> url, CacheStateReads reads, QWidget* parent)
    : QWidget(parent), url_(std::move(url)), reads_(std::move(reads)), timer_(new QTimer(this)),
      layout_(new QVBoxLayout(this)), self_(std::make_shared<CacheStateView*>(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    timer_->setInterval(1000);
    connect(timer_, &QTimer::timeout, this, &CacheStateView::refresh);
    timer_->start();
    rebuild();
    refresh();
}

CacheStateView::~CacheStateView() { *self_ = nullptr; }

void CacheStateView::setURL(std::optional<std::filesystem::path> url) {
    if (url == url_) return;
    url_ = std::move(url);
    rebuild();  // the name follows at once; the rows of the previous image stay until the refresh ends
    refresh();
}

void CacheStateView::refresh() {
    if (!url_) {
        // Nothing to read: the placeholder stands until an image is chosen.
        snapshot_.entries.clear();
        snapshot_.queueLine.clear();
        if (!placeholderShown_) rebuild();
        return;
    }
    std::weak_ptr<CacheStateView*> weak = self_;
    platform::DispatchQueue::global(platform::QoS::utility)->async([weak, reads = reads_, image = *url_] {
        CacheStateSnapshot snapshot = readCacheState(reads, image);
        platform::onMain([weak, snapshot = std::move(snapshot)]() mutable {
            const auto self = weak.lock();
            if (self && *self) (*self)->apply(std::move(snapshot));
        });
    });
}

void CacheStateView::apply(CacheStateSnapshot snapshot) {
    if (snapshot == snapshot_) return;
    snapshot_ = std::move(snapshot);
    rebuild();
}

void CacheStateView::rebuild() {
    clearLayout(layout_);
    placeholderShown_ = !url_;
    if (!url_) {
        layout_->addWidget(padded(logpanel::makeLabel("No image selected", logpanel::font(logpanel::kCaption),
                                                      logpanel::secondary()),
                                  12, 12));
        layout_->addStretch(1);
        return;
    }
    auto* name = new platform::ElidedLabel(QString::fromStdString(url_->filename().string()));
    name->setElideMode(Qt::ElideMiddle);
    name->setFont(logpanel::font(12, QFont::DemiBold));
    layout_->addWidget(padded(name, 12, 8));
    layout_->addWidget(logpanel::makeDivider());
    for (const auto& entry : snapshot_.entries) layout_->addWidget(levelRow(entry));
    layout_->addWidget(logpanel::makeDivider());
    if (!snapshot_.queueLine.empty()) {
        layout_->addWidget(padded(logpanel::makeLabel(QString::fromStdString(snapshot_.queueLine),
                                                      logpanel::monospaced(logpanel::kCaption), logpanel::secondary()),
                                  12, 6));
    }
    if (!snapshot_.currentPath.empty() || !snapshot_.queuedPaths.empty()) {
        auto* list = new QWidget;
        auto* l = new QVBoxLayout(list);
        l->setContentsMargins(12, 6, 12, 6);
        l->setSpacing(2);
        if (!snapshot_.currentPath.empty()) {
            l->addWidget(pathLine(QString::fromUtf8("▶ ") + QString::fromStdString(snapshot_.currentPath),
                                  logpanel::orange()));
        }
        for (const auto& path : snapshot_.queuedPaths) {
            l->addWidget(pathLine(QString::fromStdString(path), logpanel::secondary()));
        }
        l->addStretch(1);
        auto* scroll = new QScrollArea;
        scroll->setWidget(list);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        scroll->viewport()->setAutoFillBackground(false);
        list->setAutoFillBackground(false);
        layout_->addWidget(scroll, 1);
    } else {
        layout_->addStretch(1);
    }
}

}  // namespace vt
