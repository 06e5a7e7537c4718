// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/UI/FilterPanelView.h"

#include "Browser/Model/FolderManager.h"
#include "Browser/UI/FilterSectionView.h"
#include "Browser/UI/SimpleFilterItemView.h"
#include "Browser/UI/ToolbarSymbol.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/UI/SystemFont.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace vt {

namespace {

using Section = FilterPanelModel::Section;
// Lays out two titled blocks of foldable sections and mirrors a shared panel model into them. User
// actions go to the model only; its change notice then queues one refresh on the main queue, which
// compares the model's rows with those last shown and rebuilds just the sections that differ. The
// sections_ map must hold a view for every section before the first refresh.
const QColor kGrey(142, 142, 147);

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    QPalette p = line->palette();
    p.setColor(QPalette::WindowText, QColor(255, 255, 255, 30));
    line->setPalette(p);
    return line;
}

}  // namespace

FilterPanelView::FilterPanelView(std::shared_ptr<FilterPanelModel> panel, QWidget* parent)
    : QWidget(parent), panel_(panel ? std::move(panel) : FilterPanelModel::make(FolderManager::shared())),
      self_(std::make_shared<FilterPanelView*>(this)) {
    // A given model is shared with the caller, and the row callbacks hold it too.
    setObjectName(QStringLiteral("FilterPanelView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // blockHeader fills in clearCatalog_ through its reference parameter, so it has to run before
    // the connect that uses the button.
    column->addWidget(blockHeader(QStringLiteral("Catalog"), QStringLiteral("Clear catalog selection"), clearCatalog_));
    connect(clearCatalog_, &QAbstractButton::clicked, this, [this] { panel_->clearCatalogSelection(); });
    column->addWidget(makeSection(Section::catalogFileType, this));
    column->addWidget(divider(this));
    column->addWidget(blockHeader(QStringLiteral("Filter"), QStringLiteral("Clear all filters"), clearFilters_));
    connect(clearFilters_, &QAbstractButton::clicked, this, [this] { panel_->clearAllFilters(); });

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* facets = new QWidget;
    facets->setAutoFillBackground(false);
    auto* stack = new QVBoxLayout(facets);
    stack->setContentsMargins(0, 8, 0, 8);
    stack->setSpacing(0);
    bool first = true;
    for (Section section : FilterPanelModel::allSections()) {
        // The file type section already stands in the upper block. A second one here would replace
        // its entry in sections_, and the upper view would no longer be refreshed.
        if (section == Section::catalogFileType) continue;
        // Dividers go between sections only, so the first facet gets none above it.
        if (!first) {
            stack->addSpacing(4);
            stack->addWidget(divider(facets));
            stack->addSpacing(4);
        }
        first = false;
        stack->addWidget(makeSection(section, facets));
    }
    stack->addStretch(1);
    scroll_->setWidget(facets);
    scroll_->viewport()->setAutoFillBackground(false);
    column->addWidget(scroll_, 1);

    // Later changes arrive through the queue, while the direct refresh fills the panel before the
    // constructor returns.
    subscription_ = panel_->subscribe([this] { refreshPending(); });
    refresh();
}

// Ends the notices first, then clears the pointer that queued refreshes look at, so a task still
// waiting in the main queue returns without touching the view.
FilterPanelView::~FilterPanelView() {
    subscription_.reset();
    *self_ = nullptr;
}

QWidget* FilterPanelView::blockHeader(const QString& title, const QString& tooltip, QAbstractButton*& button) {
    auto* header = new QWidget(this);
    header->setAutoFillBackground(true);
    QPalette p = header->palette();
    p.setColor(QPalette::Window, QColor(128, 128, 128, 26));  // grey at 10 %
    header->setPalette(p);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(12, 8, 12, 8);
    auto* label = new QLabel(title, header);
    label->setFont(platform::systemFont(13, QFont::DemiBold));
    row->addWidget(label);
    row->addStretch(1);
    auto* clear = new QToolButton(header);
    clear->setAutoRaise(true);
    clear->setFocusPolicy(Qt::NoFocus);
    clear->setIcon(toolbarSymbolIcon(QStringLiteral("line.3.horizontal.decrease"), 12, kGrey));
    clear->setIconSize(QSize(14, 14));
    clear->setToolTip(tooltip);
    row->addWidget(clear);
    button = clear;
    return header;
}

// The view starts with the model's expansion and reports later clicks back to it. Registering it
// in sections_ is what lets refresh find it.
FilterSectionView* FilterPanelView::makeSection(Section section, QWidget* parent) {
    auto* view = new FilterSectionView(QString::fromUtf8(FilterPanelModel::title(section)), panel_->isExpanded(section),
                                       [this, section](bool expanded) { panel_->setExpanded(section, expanded); },
                                       parent);
    sections_[section] = view;
    return view;
}

FilterSectionView* FilterPanelView::section(Section section) const {
    const auto found = sections_.find(section);
    return found == sections_.end() ? nullptr : found->second;
}

// Several changes of one turn make one rebuild; a row's click is not rebuilt under itself.
void FilterPanelView::refreshPending() {
    // While a refresh is queued further notices return here; the queued one reads the model when
    // it runs and so covers them.
    if (refreshQueued_) return;
    refreshQueued_ = true;
    // The task holds only a weak reference, so it neither keeps the shared pointer alive nor
    // assumes that the view still exists.
    platform::onMain([weak = std::weak_ptr<FilterPanelView*>(self_)] {
        const auto self = weak.lock();
        if (!self || !*self) return;
        (*self)->refreshQueued_ = false;
        (*self)->refresh();
    });
}

void FilterPanelView::refresh() {
    for (Section section : FilterPanelModel::allSections()) {
        // Throws std::out_of_range if a section was never made.
        FilterSectionView* view = sections_.at(section);
        view->setExpanded(panel_->isExpanded(section));
        std::vector<FilterPanelModel::Row> rows = panel_->rows(section);
        // Unchanged rows keep their widgets. The count check comes first because indexing would
        // insert an empty list, and an empty section would then pass for one already shown.
        if (shownRows_.count(section) && shownRows_[section] == rows) continue;
        std::vector<QWidget*> widgets;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const FilterPanelModel::Row& row = rows[i];
            std::optional<QString> icon;
            if (FilterPanelModel::hasRowIcons(section) && row.icon) icon = QString::fromStdString(*row.icon);
            // Made without a parent; setRows puts the widgets into the section's layout, which
            // gives them one. Each callback carries its row's index in this list, so the widgets
            // have to be rebuilt when the list changes.
            widgets.push_back(new SimpleFilterItemView(
                QString::fromStdString(row.name), row.count, icon, row.isSelected,
                [panel = panel_, section, i](bool selected) { panel->setSelected(section, i, selected); }));
        }
        view->setRows(widgets);
        // Moved only after the loop has read the rows; the next refresh compares against this
        // list.
        shownRows_[section] = std::move(rows);
    }
}

void FilterPanelView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    panel_->panelDidAppear();
}

void FilterPanelView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Base));
}

}  // namespace vt
