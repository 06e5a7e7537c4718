// SPDX-License-Identifier: GPL-3.0-or-later
#include "Panels/UI/CacheStatusPill.h"

#include "Cache/MultiResolutionCache.h"
#include "Cache/Scheduler/ThumbnailScheduler.h"
#include "Panels/UI/LogPanelStyle.h"
#include "Platform/UI/RowBandPainting.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace vt {

namespace {

constexpr int kHeight = 22;
constexpr int kPadding = 8;
constexpr int kSpacing = 6;
constexpr int kSpinner = 12;
constexpr int kJobMaxWidth = 180;

}  // namespace

CacheStatusPill::CacheStatusPill(bool compact, platform::Published<CacheStatus>* status, QWidget* parent,
                                 WaitingReader waiting)
    : QWidget(parent), compact_(compact), spin_(new QTimer(this)), waitingReader_(std::move(waiting)) {
    // A badge as tall as its text, centred in the taller bar that holds it.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto& source = status ? *status : MultiResolutionCache::shared().status;
    // The published status counts only the cache's own lists and changes only as levels
    // finish; the backlog is polled like the progress line's, so the pill never says
    // "Cache OK" while that line counts photos in the queue.
    if (!status && !waitingReader_)
        waitingReader_ = [] {
            return MultiResolutionCache::shared().debugCounts().queued + ThumbnailScheduler::shared().pendingCountNow();
        };
    if (waitingReader_) {
        auto* poll = new QTimer(this);
        poll->setInterval(800);
        connect(poll, &QTimer::timeout, this, &CacheStatusPill::pollWaiting);
        poll->start();
        waiting_ = waitingReader_();
    }
    spin_->setInterval(80);
    connect(spin_, &QTimer::timeout, this, [this] {
        spinPhase_ = (spinPhase_ + 1) % 12;
        update();
    });
    subscription_ = source.subscribe([this](const CacheStatus& s) { show(s); });
    show(source.get());
}

void CacheStatusPill::pollWaiting() {
    const std::int64_t waiting = waitingReader_();
    if (waiting_ == waiting) return;
    waiting_ = waiting;
    show(status_);
}

void CacheStatusPill::show(const CacheStatus& status) {
    status_ = status;
    CacheStatusPillText text = CacheStatusPillText::of(status, waiting_);
    // A published status that reads the same costs no layout of the top bar.
    if (text == text_) return;
    const bool resized = text.busy != text_.busy || text.job != text_.job || text.counts != text_.counts;
    text_ = std::move(text);
    setToolTip(QString::fromStdString(text_.tooltip));
    if (text_.busy && !spin_->isActive()) spin_->start();
    if (!text_.busy) spin_->stop();
    if (resized) updateGeometry();
    update();
}

QSize CacheStatusPill::sizeHint() const {
    int width = kPadding * 2 + kSpinner;
    if (!compact_) {
        if (text_.busy) {
            const QFontMetrics mono(logpanel::monospaced(10));
            width += kSpacing + std::min(kJobMaxWidth, mono.horizontalAdvance(QString::fromStdString(text_.job)));
            width += kSpacing + mono.horizontalAdvance(QString::fromStdString(text_.counts));
        } else {
            width += kSpacing + QFontMetrics(logpanel::font(logpanel::kCaption)).horizontalAdvance(kCacheOKText);
        }
    }
    return {width, kHeight};
}

void CacheStatusPill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath background;
    background.addRoundedRect(QRectF(rect()), 6, 6);
    // In bands: whole, the anti-aliased outline has spans enough for Qt to hand the fill to its
    // thread pool and wait, on every spinner step while thumbnails are made.
    platform::paintInRowBands(p, QRectF(rect()),
                              [&](QPainter& band) { band.fillPath(background, logpanel::whiteAt(0.06)); });

    int x = kPadding;
    const QRectF icon(x, (height() - kSpinner) / 2.0, kSpinner, kSpinner);
    if (text_.busy) {
        // Twelve spokes, brightest at the current phase; drawn at 0.7 of the small size.
        const QPointF c = icon.center();
        for (int i = 0; i < 12; ++i) {
            const int age = (spinPhase_ - i + 12) % 12;
            QColor spoke = logpanel::label();
            spoke.setAlphaF(float(1.0 - age / 13.0) * 0.85f);
            p.setPen(QPen(spoke, 1.4, Qt::SolidLine, Qt::RoundCap));
            const double angle = i * 30.0 * M_PI / 180.0;
            p.drawLine(QPointF(c.x() + std::sin(angle) * 2.4, c.y() - std::cos(angle) * 2.4),
                       QPointF(c.x() + std::sin(angle) * 5.2, c.y() - std::cos(angle) * 5.2));
        }
    } else {
        p.setPen(QPen(logpanel::green(), 1.3));
        p.drawEllipse(icon.adjusted(0.7, 0.7, -0.7, -0.7));
        QPainterPath tick;
        tick.moveTo(icon.left() + 3.4, icon.center().y() + 0.2);
        tick.lineTo(icon.left() + 5.3, icon.bottom() - 3.6);
        tick.lineTo(icon.right() - 3.2, icon.top() + 3.8);
        p.drawPath(tick);
    }
    x += kSpinner;
    if (compact_) return;

    if (text_.busy) {
        const QFont mono = logpanel::monospaced(10);
        p.setFont(mono);
        const QFontMetrics fm(mono);
        const QString job = fm.elidedText(QString::fromStdString(text_.job), Qt::ElideMiddle, kJobMaxWidth);
        x += kSpacing;
        p.setPen(logpanel::label());
        p.drawText(QRect(x, 0, kJobMaxWidth, height()), Qt::AlignLeft | Qt::AlignVCenter, job);
        x += fm.horizontalAdvance(job) + kSpacing;
        p.setPen(logpanel::secondary());
        p.drawText(QRect(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromStdString(text_.counts));
    } else {
        p.setFont(logpanel::font(logpanel::kCaption));
        p.setPen(logpanel::secondary());
        p.drawText(QRect(x + kSpacing, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, kCacheOKText);
    }
}

}  // namespace vt
