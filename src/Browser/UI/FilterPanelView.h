// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/Window/FilterPanelModel.h"

#include <QWidget>

#include <map>
#include <memory>

class QAbstractButton;
class QScrollArea;

namespace vt {

class FilterSectionView;
class FolderManager;

// The lower part of the browser's sidebar: the "Catalog" block with the library's file
// types, and the "Filter" block with seven facets of the open folder in a scroll view. Rows
// are checkboxes with counts; every section folds and remembers it.
class FilterPanelView : public QWidget {
    Q_OBJECT
public:
    // On the shared folder model when `panel` is null.
    explicit FilterPanelView(std::shared_ptr<FilterPanelModel> panel = nullptr, QWidget* parent = nullptr);
    ~FilterPanelView() override;

    FilterPanelModel& model() { return *panel_; }
    FilterSectionView* section(FilterPanelModel::Section section) const;
    QAbstractButton* clearCatalogButton() const { return clearCatalog_; }
    QAbstractButton* clearFiltersButton() const { return clearFilters_; }
    QScrollArea* scrollView() const { return scroll_; }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* blockHeader(const QString& title, const QString& tooltip, QAbstractButton*& button);
    FilterSectionView* makeSection(FilterPanelModel::Section section, QWidget* parent);
    void refresh();
    void refreshPending();

    std::shared_ptr<FilterPanelModel> panel_;
    std::map<FilterPanelModel::Section, FilterSectionView*> sections_;
    std::map<FilterPanelModel::Section, std::vector<FilterPanelModel::Row>> shownRows_;
    QAbstractButton* clearCatalog_ = nullptr;
    QAbstractButton* clearFilters_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    bool refreshQueued_ = false;
    std::shared_ptr<FilterPanelView*> self_;
    platform::Subscription subscription_;
};

}  // namespace vt
