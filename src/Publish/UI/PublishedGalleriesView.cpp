// SPDX-License-Identifier: GPL-3.0-or-later
#include "Publish/UI/PublishedGalleriesView.h"

#include "Platform/UI/SystemFont.h"
#include "Publish/Galleries/PublishedGalleriesViewModel.h"
#include "Publish/Galleries/PublishedGalleryTexts.h"
#include "Publish/Store/PublishedGalleryStore.h"
#include "Publish/UI/PublishedGalleriesStyle.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace vt {

namespace style = publishedGalleriesStyle;

namespace {

// Height a row is given before it is built; most rows without an error line measure this.
constexpr int estimatedRowHeight = 66;

// A hairline across the list; `opacity` thins it between rows.
class SeparatorLine final : public QWidget {
public:
    SeparatorLine(double opacity, QWidget* parent) : QWidget(parent), opacity_(opacity) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QColor c = palette().color(QPalette::WindowText);
        // The full line gets alpha 0.18; at opacity 0.35 it is 0.063.
        c.setAlphaF(0.18 * opacity_);
        QPainter(this).fillRect(rect(), c);
    }

private:
    double opacity_;
};

// The empty state's picture: two photos, the back one turned, in the secondary colour.
class PhotosGlyph final : public QWidget {
public:
    explicit PhotosGlyph(QWidget* parent) : QWidget(parent) { setFixedSize(48, 40); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor ink = style::secondary(this);
        p.setPen(QPen(ink, 2.2));
        p.setBrush(Qt::NoBrush);
        p.save();
        // With the origin at the back photo's centre, the rotation turns it in place; save and
        // restore keep the turn off the front photo.
        p.translate(26, 17);
        p.rotate(-12);
        p.drawRoundedRect(QRectF(-17, -12, 34, 24), 3, 3);
        p.restore();
        // Filling with the window colour hides the part of the back photo that lies behind the
        // front one, so the front must be drawn second.
        p.setBrush(palette().color(QPalette::Window));
        const QRectF front(6, 13, 34, 24);
        p.drawRoundedRect(front, 3, 3);
        QPainterPath hills;
        hills.moveTo(10, 33);
        hills.lineTo(19, 23);
        hills.lineTo(25, 29);
        hills.lineTo(29, 25);
        hills.lineTo(36, 33);
        p.setPen(QPen(ink, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(hills);
        // Changed only after the hills are drawn, as drawPath would otherwise fill them solid.
        p.setBrush(ink);
        p.drawEllipse(QPointF(31.5, 19), 2, 2);
    }
};

// Plain text format stops QLabel from guessing that a text is markup and rendering it as such.
QLabel* plainLabel(const QString& text, const QFont& font, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setText(text);
    return label;
}

QWidget* makeEmptyState(QWidget* parent) {
    auto* page = new QWidget(parent);
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->setSpacing(8);
    outer->addStretch(1);
    auto* glyph = new PhotosGlyph(page);
    outer->addWidget(glyph, 0, Qt::AlignHCenter);
    outer->addWidget(plainLabel(QStringLiteral("No published galleries"), platform::systemFont(13, QFont::Medium), page),
                     0, Qt::AlignHCenter);
    auto* hint = plainLabel(QStringLiteral("Select photos and choose Share \u25b8 Publish Photos Online\u2026 (%1).")
                                .arg(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P).toString(QKeySequence::NativeText)),
                            platform::systemFont(11), page);
    hint->setAlignment(Qt::AlignHCenter);
    hint->setWordWrap(true);
    style::setTextColor(hint, style::secondary(hint));
    // Added without an alignment, so the label takes the full width and wraps there; its own
    // alignment centres the lines.
    outer->addWidget(hint);
    outer->addStretch(1);
    return page;
}

}  // namespace

// Sets up both pages, the empty state and the list, and lets rebuildList() choose between them.
// Rows are costly enough to be made on demand: each entry first gets an empty holder, and
// buildVisibleRows() puts a PublishedGalleryRow in it once it scrolls into view.
PublishedGalleriesView::PublishedGalleriesView(PublishedGalleriesViewModel& model, PublishedGalleryStore& store,
                                               PublishedGalleryRow::OpenLink openLink, QWidget* parent)
    : QWidget(parent), model_(&model), store_(&store), openLink_(std::move(openLink)) {
    setMinimumSize(minimumWidth, minimumHeight);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    emptyState_ = makeEmptyState(this);
    stack->addWidget(emptyState_);

    listPage_ = new QWidget(this);
    auto* list = new QVBoxLayout(listPage_);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    scroll_ = new QScrollArea(listPage_);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Made without a parent because setWidget() below hands it to the scroll area.
    container_ = new QWidget;
    rowsLayout_ = new QVBoxLayout(container_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(0);
    rowsLayout_->addStretch(1);
    scroll_->setWidget(container_);
    list->addWidget(scroll_, 1);
    list->addWidget(new SeparatorLine(1.0, listPage_));

    auto* footer = new QWidget(listPage_);
    auto* footerLayout = new QHBoxLayout(footer);
    footerLayout->setContentsMargins(14, 8, 14, 8);
    footerCount_ = plainLabel({}, platform::systemFont(10), footer);
    style::setTextColor(footerCount_, style::secondary(footer));
    footerLayout->addWidget(footerCount_);
    footerLayout->addStretch(1);
    auto* permanent = plainLabel(QStringLiteral("Unpublishing is permanent."), platform::systemFont(10), footer);
    style::setTextColor(permanent, style::secondary(footer));
    footerLayout->addWidget(permanent);
    list->addWidget(footer);
    stack->addWidget(listPage_);

    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { buildVisibleRows(); });

    // A change of the entries rebuilds the whole list, while the model's changes below only
    // refresh rows that exist. The callbacks capture this, so the subscriptions must end before
    // the view does.
    subscriptions_.push_back(store.entries.subscribe([this](const auto& entries) { rebuildList(entries); }));
    subscriptions_.push_back(model.unpublishingIDs.subscribe([this](const auto&) { refreshRows(); }));
    subscriptions_.push_back(model.republishing.subscribe([this](const auto&) { refreshRows(); }));
    subscriptions_.push_back(model.errors.subscribe([this](const auto&) { refreshRows(); }));
    subscriptions_.push_back(model.copiedID.subscribe([this](const auto&) { refreshRows(); }));
    rebuildList(store.entries.get());
}

PublishedGalleriesView::~PublishedGalleriesView() { detach(); }

// Once model_ is null, a pending timer or a late scroll finds nothing to do in buildVisibleRows().
// Calling this twice is harmless, and the destructor relies on that.
void PublishedGalleriesView::detach() {
    subscriptions_.clear();
    model_ = nullptr;
}

// isHidden() reflects the page's own setting, so the answer holds even before the window is shown;
// isVisible() would be false then.
bool PublishedGalleriesView::showsEmptyState() const { return !emptyState_->isHidden(); }

QString PublishedGalleriesView::footerText() const { return listPage_->isHidden() ? QString() : footerCount_->text(); }

// Starts from scratch on every change, without comparing old and new entries, so row pointers
// handed out earlier by row() or builtRows() must not be kept across it.
void PublishedGalleriesView::rebuildList(const std::vector<PublishedGalleryEntry>& entries) {
    for (Slot& slot : slots_) {
        // A row may be the sender of what changed the list: let it go once that is over.
        slot.holder->hide();
        slot.holder->setParent(nullptr);
        slot.holder->deleteLater();
    }
    slots_.clear();
    // Clears the separators and the trailing stretch too. takeAt() passes ownership of the item
    // but not of its widget, so each is disposed of separately.
    while (QLayoutItem* item = rowsLayout_->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }

    emptyState_->setVisible(entries.empty());
    listPage_->setVisible(!entries.empty());
    footerCount_->setText(QString::fromStdString(publishedGalleriesFooterText(entries.size())));

    for (const PublishedGalleryEntry& entry : entries) {
        Slot slot;
        slot.entry = entry;
        slot.holder = new QWidget(container_);
        auto* holderLayout = new QVBoxLayout(slot.holder);
        holderLayout->setContentsMargins(0, 0, 0, 0);
        holderLayout->setSpacing(0);
        // Gives the empty holder a height, so the scroll range is roughly right before any row
        // exists: 100 entries take 100 x (66 + 1) = 6700 pixels with their separators.
        slot.holder->setMinimumHeight(estimatedRowHeight);
        rowsLayout_->addWidget(slot.holder);
        rowsLayout_->addWidget(new SeparatorLine(0.35, container_));
        slots_.push_back(std::move(slot));
    }
    // Takes up spare height, so a short list stays at the top.
    rowsLayout_->addStretch(1);
    scheduleBuild();
}

void PublishedGalleriesView::refreshRows() {
    if (!model_) return;
    // Slots without a row need nothing, as their row is given the model when it is built.
    for (Slot& slot : slots_)
        if (slot.row) slot.row->refresh();
}

void PublishedGalleriesView::scheduleBuild() {
    // Several requests before the timer fires, such as a rebuild followed by a resize, end in one
    // build.
    if (buildScheduled_) return;
    buildScheduled_ = true;
    // The zero timer waits for the event loop, when pending layout work has had its turn. Having
    // this as context drops the call if the view is destroyed first.
    QTimer::singleShot(0, this, [this] {
        // Cleared before building, so a request raised by the build itself can schedule another.
        buildScheduled_ = false;
        buildVisibleRows();
    });
}

void PublishedGalleriesView::buildVisibleRows() {
    if (!model_ || slots_.empty()) return;
    // Building a row changes the heights below it, so look again until nothing new shows.
    for (bool built = true; built;) {
        built = false;
        // Applies pending layout changes now; the holder geometries read below would otherwise be
        // stale.
        container_->layout()->activate();
        const int top = scroll_->verticalScrollBar()->value();
        // In the container's coordinates, where the scroll value is the top edge. With unbuilt
        // rows 67 pixels apart, a value of 670 and a viewport of 400 cover the holders at 670 to
        // 1005, indexes 10 to 15. The minimum height of 1 keeps the rectangle from being empty.
        const QRect visible(0, top, container_->width(), std::max(scroll_->viewport()->height(), 1));
        for (Slot& slot : slots_) {
            if (slot.row || !slot.holder->geometry().intersects(visible)) continue;
            slot.row = new PublishedGalleryRow(slot.entry, *model_, openLink_, slot.holder);
            slot.holder->layout()->addWidget(slot.row);
            // Drops the placeholder height so the row's own size counts. A row shorter than 66
            // pulls later holders up, perhaps into view, which the next pass picks up.
            slot.holder->setMinimumHeight(0);
            // A child added to a visible parent starts hidden, and the layout would leave it out
            // when the next pass measures.
            slot.row->show();
            built = true;
        }
    }
}

std::vector<PublishedGalleryRow*> PublishedGalleriesView::builtRows() const {
    std::vector<PublishedGalleryRow*> rows;
    for (const Slot& slot : slots_)
        if (slot.row) rows.push_back(slot.row);
    return rows;
}

// Null means either that no entry has this id or that its row hasn't been built yet.
PublishedGalleryRow* PublishedGalleriesView::row(const std::string& id) const {
    for (const Slot& slot : slots_)
        if (slot.entry.id == id) return slot.row;
    return nullptr;
}

void PublishedGalleriesView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    scheduleBuild();
}

void PublishedGalleriesView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A taller viewport can uncover holders without moving the scroll bar, so valueChanged alone
    // would miss them.
    scheduleBuild();
}

}  // namespace vt
