// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/UI/SharedSections/SharedSidebarSection.h"

#include "Browser/UI/SidebarSectionHeader.h"

#include <QPainter>
#include <QVBoxLayout>

namespace vt {

namespace {

// A one-point line in a faint tint of the text colour.
class Divider : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("divider"));
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QColor colour = palette().color(QPalette::WindowText);
        colour.setAlphaF(0.15f);
        p.fillRect(rect(), colour);
    }
};

}  // namespace

SharedSidebarSection::SharedSidebarSection(QString symbol, QString title, bool expanded, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new Divider(this));
    header_ = new SidebarSectionHeader(std::move(symbol), std::move(title), this);
    // onToggle is not attached yet at this point, so body_ gets its matching first visibility
    // separately below. Both must use the same `expanded`.
    header_->setExpanded(expanded);
    layout->addWidget(header_);
    body_ = new QWidget(this);
    bodyLayout_ = new QVBoxLayout(body_);
    bodyLayout_->setContentsMargins(0, 0, 0, 0);
    bodyLayout_->setSpacing(0);
    body_->setVisible(expanded);
    layout->addWidget(body_);
    header_->onToggle = [this](bool open) { body_->setVisible(open); };
}

bool SharedSidebarSection::isExpanded() const { return header_->isExpanded(); }

// Adding the row to the box's layout makes the box its parent, so the row is deleted along with
// the box when clearBody() drops it. An indent of 12 gives a leading margin of 8 + 12 = 20.
QWidget* SharedSidebarSection::padded(QWidget* row, int indent) {
    auto* box = new QWidget(body_);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(8 + indent, 2, 8, 2);
    layout->addWidget(row);
    return box;
}

void SharedSidebarSection::clearBody() {
    // takeAt() hands over the layout item and returns null once the layout is empty. Deleting an
    // item does not delete its widget, so the two are disposed of separately.
    while (QLayoutItem* item = bodyLayout_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // deleteLater() leaves the widget alive until control returns to the event loop;
            // unhidden, it would still be drawn among the new rows until then.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

void SharedSidebarSection::addToBody(QWidget* widget) {
    widget->setParent(body_);
    bodyLayout_->addWidget(widget);
    // At once rather than at the layout's next turn, so the section reads complete.
    if (body_->isVisible()) widget->show();
}

}  // namespace vt
