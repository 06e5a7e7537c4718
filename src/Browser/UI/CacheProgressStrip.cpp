// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/UI/CacheProgressStrip.h"

#include "Browser/Window/CacheProgressLine.h"
#include "Cache/MultiResolutionCache.h"
#include "Cache/Scheduler/ThumbnailScheduler.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/UI/ElidedLabel.h"
#include "Platform/UI/SystemFont.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>

namespace vt {

namespace {

// A small indeterminate spinner: twelve spokes, the bright one going round.
class Spinner final : public QWidget {
public:
    // Shows thumbnail work as a spinner and one elided line of text, refreshed by polling. A
    // repeating timer on the main queue calls tick, which reads the counts, has cacheProgressLine
    // make the text and touches the widgets only when that text differs from the last. An empty
    // text hides the strip, and hiding also stops the spinner's own timer. The counts come from
    // the reader given at construction or, without one, from the shared cache and scheduler.
    explicit Spinner(QWidget* parent) : QWidget(parent) {
        setFixedSize(16, 16);
        connect(&timer_, &QTimer::timeout, this, [this] {
            step_ = (step_ + 1) % 12;
            update();
        });
    }

protected:
    // Twelve steps of 83 ms make one turn in about a second.
    void showEvent(QShowEvent*) override { timer_.start(83); }
    void hideEvent(QHideEvent*) override { timer_.stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(width() / 2.0, height() / 2.0);
        const QColor base = palette().color(QPalette::WindowText);
        for (int i = 0; i < 12; ++i) {
            QColor colour = base;
            // Steps since this spoke was the bright one; adding 12 keeps the value from going
            // negative. At step 0, spoke 0 has age 0 and full opacity, spoke 11 has age 1 and
            // about 0.93, and spoke 1 has age 11 and about 0.27.
            const int age = (step_ - i + 12) % 12;
            colour.setAlphaF(1.0 - age / 12.0 * 0.8);
            painter.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(QPointF(0, -3.5), QPointF(0, -7));
            painter.rotate(30);
        }
    }

private:
    QTimer timer_;
    int step_ = 0;
};

CacheProgressStrip::Counts sharedCounts() {
    const MultiResolutionCache::QueueCounts cache = MultiResolutionCache::shared().debugCounts();
    CacheProgressStrip::Counts counts;
    counts.queued = cache.queued;
    counts.generating = cache.generatingKeys;
    counts.currentPath = cache.currentPath;
    // Not through the scheduler's queue: the strip must not wait for a batch that holds it.
    counts.pending = ThumbnailScheduler::shared().pendingCountNow();
    return counts;
}

}  // namespace

CacheProgressStrip::CacheProgressStrip(CountsReader reader, QWidget* parent)
    : QWidget(parent), reader_(reader ? std::move(reader) : CountsReader(&sharedCounts)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 5, 12, 5);
    row->setSpacing(6);
    row->addWidget(new Spinner(this), 0, Qt::AlignVCenter);
    label_ = new platform::ElidedLabel(QString(), this);
    label_->setElideMode(Qt::ElideMiddle);
    label_->setFont(platform::systemFont(11));
    label_->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(label_, 1, Qt::AlignVCenter);
    // Empty until the first tick, whatever is going on.
    setVisible(false);
    timer_ = std::make_unique<platform::DispatchTimer>(platform::DispatchQueue::main(), [this] { tick(); });
    timer_->schedule(platform::Duration(kPollInterval), platform::Duration(kPollInterval));
}

// The timer's callback uses this object, so it is cancelled before the members are destroyed.
CacheProgressStrip::~CacheProgressStrip() { timer_->cancel(); }

void CacheProgressStrip::tick() {
    const Counts counts = reader_();
    std::string line = cacheProgressLine(counts.queued, counts.pending, counts.generating, counts.currentPath);
    // text_ starts empty and the strip starts hidden, so an idle first tick returns here with both
    // already right.
    if (line == text_) return;
    text_ = std::move(line);
    label_->setText(QString::fromStdString(text_));
    setVisible(!text_.empty());
}

}  // namespace vt
