// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/UI/FilterSectionView.h"

#include "Browser/UI/ToolbarSymbol.h"
#include "Platform/UI/SystemFont.h"

#include <QAbstractButton>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace vt {

namespace {

// Shows a clickable header above a body of rows and folds the body by animating its maximum
// height. The flag expanded_ is the one state that header, body and animation all read. A click
// flips it, starts the animation and reports the new value, whereas setExpanded applies an outside
// change at once and reports nothing.
const QColor kSectionGrey(142, 142, 147);

// The header line: chevron, title, and blank space that is clickable too.
class SectionHeader final : public QAbstractButton {
public:
    // Keeps a reference to the section's flag, not a copy, so a repaint is enough to turn the
    // chevron. The flag must outlive any painting of the header.
    SectionHeader(QString title, const bool& expanded, QWidget* parent)
        : QAbstractButton(parent), expanded_(expanded) {
        setText(std::move(title));
        setFocusPolicy(Qt::NoFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        const QFontMetrics metrics(platform::systemFont(13, QFont::Medium));
        // Left margin, chevron, gap, title and right margin: a title 60 wide asks for 12 + 12 + 4
        // + 60 + 12 = 100.
        return {12 + 12 + 4 + metrics.horizontalAdvance(text()) + 12, metrics.height() + 12};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QPixmap chevron = toolbarSymbolPixmap(expanded_ ? QStringLiteral("chevron.down")
                                                              : QStringLiteral("chevron.right"),
                                                    10, kSectionGrey, devicePixelRatioF());
        const QSizeF size = chevron.deviceIndependentSize();
        double x = 12;
        p.drawPixmap(QPointF(x, (height() - size.height()) / 2), chevron);
        x += size.width() + 4;
        p.setFont(platform::systemFont(13, QFont::Medium));
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(QRectF(x, 0, width() - x - 12, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    const bool& expanded_;
};

}  // namespace

FilterSectionView::FilterSectionView(QString title, bool isExpanded, std::function<void(bool)> setExpanded,
                                     QWidget* parent)
    : QWidget(parent), title_(std::move(title)), expanded_(isExpanded), setExpanded_(std::move(setExpanded)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new SectionHeader(title_, expanded_, this);
    header_ = header;
    column->addWidget(header_);
    connect(header, &QAbstractButton::clicked, this, [this] { toggle(); });

    body_ = new QWidget(this);
    bodyLayout_ = new QVBoxLayout(body_);
    bodyLayout_->setContentsMargins(24, 0, 12, 8);
    bodyLayout_->setSpacing(2);
    column->addWidget(body_);
    body_->setVisible(expanded_);

    animation_ = new QVariantAnimation(this);
    animation_->setDuration(kAnimationMilliseconds);
    animation_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(animation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { body_->setMaximumHeight(value.toInt()); });
    // Lifts the height limit once the movement ends; otherwise an opened body could not grow when
    // it gets more rows. A folded body is hidden here, not at the click, so that it can be seen
    // shrinking.
    connect(animation_, &QVariantAnimation::finished, this, [this] {
        body_->setMaximumHeight(QWIDGETSIZE_MAX);
        body_->setVisible(expanded_);
    });
}

// Takes ownership of the new rows through the layout and deletes the old ones immediately. It must
// therefore not be called from within an old row's own signal.
void FilterSectionView::setRows(const std::vector<QWidget*>& rows) {
    while (QLayoutItem* item = bodyLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (QWidget* row : rows) bodyLayout_->addWidget(row);
}

std::vector<QWidget*> FilterSectionView::rows() const {
    std::vector<QWidget*> out;
    for (int i = 0; i < bodyLayout_->count(); ++i)
        if (QWidget* w = bodyLayout_->itemAt(i)->widget()) out.push_back(w);
    return out;
}

void FilterSectionView::setExpanded(bool expanded) {
    // Does nothing during an animation, whose end sets the visibility from expanded_ anyway.
    if (expanded == expanded_ || animation_->state() == QAbstractAnimation::Running) return;
    expanded_ = expanded;
    body_->setVisible(expanded_);
    header_->update();
}

void FilterSectionView::toggle() {
    expanded_ = !expanded_;
    header_->update();
    // The natural height comes from the layout's hint, since a folded body has no useful current
    // height.
    const int full = body_->sizeHint().height();
    animation_->stop();
    if (expanded_) {
        // Limited to 0 before it is shown, so the body does not flash at full height.
        body_->setMaximumHeight(0);
        body_->setVisible(true);
        animation_->setStartValue(0);
        animation_->setEndValue(full);
    } else {
        // Starts from the present height, so a click halfway through opening folds from there: a
        // body at 40 of 90 shrinks from 40.
        animation_->setStartValue(body_->height());
        animation_->setEndValue(0);
    }
    animation_->start();
    // Reported last, with expanded_ already changed, so an owner that answers through setExpanded
    // changes nothing.
    if (setExpanded_) setExpanded_(expanded_);
}

}  // namespace vt
