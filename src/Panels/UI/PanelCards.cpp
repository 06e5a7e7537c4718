// SPDX-License-Identifier: GPL-3.0-or-later
#include "Panels/UI/PanelCards.h"

#include "Panels/UI/LogPanelStyle.h"

#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace vt::logpanel {

// Provides the blocks the panes are built from: a painted rounded card, a column that scrolls
// vertically, a foldable section, and the routine that empties a layout for a rebuild. Callers add
// their content through column() of a card or scroll column, and ScrollColumn::clear() empties it
// again through clearLayout(). A Disclosure takes over the content widget it is given and reports
// each fold or unfold with toggled().
void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Deletion waits for the event loop, so a widget whose signal led here can finish its
            // handler. Until then it is still a child of the pane, and unless hidden it would show
            // among the new rows.
            w->hide();
            w->deleteLater();
        } else if (QLayout* l = item->layout()) {
            // Widgets in a nested layout are children of the surrounding widget, so deleting the
            // layout alone would leave them behind.
            clearLayout(l);
        }
        delete item;  // a nested layout is its own item: this deletes it
    }
}

Card::Card(QColor fill, double radius, int padding, int spacing, QWidget* parent)
    : QWidget(parent), fill_(fill), radius_(radius), column_(new QVBoxLayout(this)) {
    column_->setContentsMargins(padding, padding, padding, padding);
    column_->setSpacing(spacing);
    column_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
}

void Card::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), radius_, radius_);
    p.fillPath(path, fill_);
}

namespace {

// Scrolls vertically only: the content always takes the viewport's width, so a long line
// wraps or is cut inside its card instead of widening the whole column past the pane.
class VerticalScrollArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

protected:
    void resizeEvent(QResizeEvent* event) override {
        QScrollArea::resizeEvent(event);
        // Set after the base class has laid out the viewport, whose width already excludes a
        // scroll bar that takes up space: 300 less a bar of 14 leaves 286 for the content.
        if (widget()) widget()->setFixedWidth(viewport()->width());
    }
};

}  // namespace

ScrollColumn::ScrollColumn(int padding, int spacing, QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new VerticalScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets short content grow to the viewport's height, so a stretched placeholder can fill the
    // pane.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* content = new QWidget;
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(padding, padding, padding, padding);
    column_->setSpacing(spacing);
    column_->setAlignment(Qt::AlignTop);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    // Must follow setWidget(), which turns the content's background fill on.
    content->setAutoFillBackground(false);
    outer->addWidget(scroll);
}

void ScrollColumn::clear() { clearLayout(column_); }

Disclosure::Disclosure(const QString& label, bool expanded, QWidget* content, QWidget* parent)
    : QWidget(parent), expanded_(expanded) {
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(4, 0, 4, 0);
    l->setSpacing(4);
    auto* button = new QToolButton(this);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setFont(logpanel::font(kCaption));
    button->setStyleSheet(QString("QToolButton { color: %1; border: none; padding: 0; }").arg(css(secondary())));
    // The title is captured by value because the click handler uses it long after the
    // constructor's argument is gone.
    const auto title = [label](bool open) { return QString::fromUtf8(open ? "▾ " : "▸ ") + label; };
    button->setText(title(expanded));
    l->addWidget(button, 0, Qt::AlignLeft);
    l->addWidget(content);
    // Comes after addWidget(), which gives the content a parent; shown without one, it would open
    // as a window of its own.
    content->setVisible(expanded);
    connect(button, &QToolButton::clicked, this, [this, button, content, title] {
        expanded_ = !expanded_;
        button->setText(title(expanded_));
        content->setVisible(expanded_);
        // Emitted last, so a receiver finds the arrow and the content already in the new state.
        emit toggled(expanded_);
    });
}

}  // namespace vt::logpanel
