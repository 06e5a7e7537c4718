// SPDX-License-Identifier: GPL-3.0-or-later
#include "Publish/UI/SharedGallery/SharedGalleryView.h"

#include "Platform/UI/SpokeSpinner.h"
#include "Publish/UI/SharedGallery/SharedPhotoGrid.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace vt {

namespace {

// Shows a shared gallery as three stacked pages, for loading, failure and the photo grid, and
// switches between them as the view model's state changes. The constructor adds the pages in the
// order that showState() relies on, since it selects them by index, and then subscribes to the
// model. Showing the widget starts a load and "Try Again" repeats it. Open and save requests from
// the grid go back to the model, whose set of downloading names in turn drives the grid's
// spinners.
constexpr int stackSpacing = 10;
constexpr int pageMargin = 30;

QColor secondary(const QPalette& palette) {
    QColor c = palette.color(QPalette::WindowText);
    c.setAlphaF(0.55);
    return c;
}

// Makes a dimmed label that shows its text literally, markup included. The colour is worked out
// once, from the palette the label has when it is made.
QLabel* galleryLabel(double pointSize, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPointSizeF(pointSize);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, secondary(palette));
    label->setPalette(palette);
    return label;
}

// The warning symbol of the failure page: an orange triangle with an exclamation mark.
class WarningSymbol : public QWidget {
public:
    explicit WarningSymbol(QWidget* parent) : QWidget(parent) { setFixedSize(34, 30); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        QPainterPath triangle;
        triangle.moveTo(box.center().x(), box.top());
        triangle.lineTo(box.right(), box.bottom());
        triangle.lineTo(box.left(), box.bottom());
        triangle.closeSubpath();
        painter.setPen(QPen(QColor(255, 149, 0), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(QColor(255, 149, 0));
        painter.drawPath(triangle);
        painter.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
        // The offsets fit the fixed size of 34 by 30: the box runs from y 1 to 29, so the bar goes
        // from 10 to 20 and the dot sits at 25. Change them together with the size.
        painter.drawLine(QPointF(box.center().x(), box.top() + 9), QPointF(box.center().x(), box.bottom() - 9));
        painter.drawPoint(QPointF(box.center().x(), box.bottom() - 4));
    }
};

// Makes a page whose equal stretches above and below keep the column vertically centred. The
// column comes back through the reference, which the next call overwrites, so a page must be
// filled before another is made.
QWidget* centredStack(QWidget* parent, QVBoxLayout*& column) {
    auto* page = new QWidget(parent);
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(pageMargin, pageMargin, pageMargin, pageMargin);
    outer->addStretch(1);
    column = new QVBoxLayout();
    column->setSpacing(stackSpacing);
    outer->addLayout(column);
    outer->addStretch(1);
    return page;
}

}  // namespace

// The model must not be null: it is subscribed to and read before the constructor ends.
SharedGalleryView::SharedGalleryView(std::shared_ptr<SharedGalleryViewModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    setMinimumSize(520, 360);
    pages_ = new QStackedLayout(this);

    QVBoxLayout* column = nullptr;
    QWidget* loading = centredStack(this, column);
    auto* spinner = new platform::SpokeSpinner(32, platform::SpokeSpinnerLook::standard, loading);
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    loadingMessage_ = galleryLabel(11, loading);
    loadingMessage_->setAlignment(Qt::AlignHCenter);
    column->addWidget(loadingMessage_, 0, Qt::AlignHCenter);
    pages_->addWidget(loading);

    QWidget* failed = centredStack(this, column);
    column->addWidget(new WarningSymbol(failed), 0, Qt::AlignHCenter);
    failureMessage_ = galleryLabel(11, failed);
    failureMessage_->setAlignment(Qt::AlignHCenter);
    failureMessage_->setWordWrap(true);
    // Added without an alignment, unlike its neighbours, so the label takes the column's full
    // width and long messages wrap there.
    column->addWidget(failureMessage_);
    tryAgain_ = new QPushButton(QCoreApplication::translate("SharedGalleryView", "Try Again"), failed);
    connect(tryAgain_, &QPushButton::clicked, this, [this] { model_->load(); });
    column->addWidget(tryAgain_, 0, Qt::AlignHCenter);
    pages_->addWidget(failed);

    auto* loaded = new QWidget(this);
    auto* stack = new QVBoxLayout(loaded);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    scroll_ = new QScrollArea(loaded);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The grid follows the viewport's width and works out its columns from it; its minimum height
    // is what makes the page scroll.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The grid's height depends on its width. A bar that came and went would change the width, and
    // with it the columns and the height, so its room is kept at all times.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    grid_ = new SharedPhotoGrid(scroll_);
    // The grid's callbacks hold the model weakly, so they do not prolong its life; a request that
    // comes after it is gone is dropped.
    std::weak_ptr<SharedGalleryViewModel> weak = model_;
    grid_->onOpen = [weak](const SharedPhoto& photo) {
        if (auto m = weak.lock()) m->open(photo);
    };
    grid_->onSave = [weak](const SharedPhoto& photo) {
        if (auto m = weak.lock()) m->save(photo);
    };
    scroll_->setWidget(grid_);
    stack->addWidget(scroll_, 1);
    auto* divider = new QFrame(loaded);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    QPalette dividerPalette = divider->palette();
    QColor line = dividerPalette.color(QPalette::WindowText);
    line.setAlphaF(0.18);
    // A plain line frame is drawn in the WindowText colour, so lowering that colour's alpha is
    // what makes the divider faint.
    dividerPalette.setColor(QPalette::WindowText, line);
    divider->setPalette(dividerPalette);
    stack->addWidget(divider);
    auto* footer = new QHBoxLayout();
    footer->setContentsMargins(14, 8, 14, 8);
    count_ = galleryLabel(10, loaded);
    footer->addWidget(count_);
    footer->addStretch(1);
    auto* hint = galleryLabel(10, loaded);
    hint->setText(QCoreApplication::translate("SharedGalleryView", "Double-click a photo to open it."));
    footer->addWidget(hint);
    stack->addLayout(footer);
    pages_->addWidget(loaded);

    stateSubscription_ = model_->state.subscribe([this](const SharedGalleryViewModel::State& state) { showState(state); });
    downloadingSubscription_ =
        model_->downloading.subscribe([this](const std::set<std::string>& names) { grid_->setDownloading(names); });
    // Applies the state the model already has, so the right page shows without waiting for a
    // change.
    showState(*model_->state);
}

int SharedGalleryView::currentPage() const { return pages_->currentIndex(); }

// Each case fills in its page before switching to it, so the page does not appear with the text or
// photos of an earlier state.
void SharedGalleryView::showState(const SharedGalleryViewModel::State& state) {
    using Kind = SharedGalleryViewModel::State::Kind;
    switch (state.kind) {
    case Kind::loading:
        loadingMessage_->setText(QString::fromStdString(state.message));
        pages_->setCurrentIndex(0);
        break;
    case Kind::failed:
        failureMessage_->setText(QString::fromStdString(state.message));
        pages_->setCurrentIndex(1);
        break;
    case Kind::loaded: {
        // A loaded state without a gallery is treated as an empty one: a count of zero and no
        // photos.
        const std::size_t n = state.gallery ? state.gallery->photos.size() : 0;
        count_->setText(QString::fromStdString(SharedGalleryViewModel::countText(n)));
        // The grid receives its own copy of the list and drops the thumbnails it had cached, even
        // if the photos are the same.
        grid_->setPhotos(state.gallery ? state.gallery->photos : std::vector<SharedPhoto>{});
        pages_->setCurrentIndex(2);
        break;
    }
    }
}

// Loads on show events that come from within the application. Spontaneous ones, which the window
// system sends, for example when a minimised window is restored, start no load.
void SharedGalleryView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Each time the content comes into view, as the window is shown or restored.
    if (!event->spontaneous()) model_->load();
}

}  // namespace vt
