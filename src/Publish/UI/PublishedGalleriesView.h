// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Observable/Published.h"
#include "Publish/PublishedGalleryEntry.h"
#include "Publish/UI/PublishedGalleryRow.h"

#include <QWidget>

#include <string>
#include <vector>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace vt {

class PublishedGalleriesViewModel;
class PublishedGalleryStore;

// The Published Galleries window's content: the empty state, or the list of galleries in
// the store's order (newest first) with a footer. Rows are built only once they scroll into
// view. Follows the store's list and the model's state.
class PublishedGalleriesView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumWidth = 520;
    static constexpr int minimumHeight = 300;

    PublishedGalleriesView(PublishedGalleriesViewModel& model, PublishedGalleryStore& store,
                           PublishedGalleryRow::OpenLink openLink, QWidget* parent = nullptr);
    ~PublishedGalleriesView() override;

    // Stops following the model and the store (the window is closing and its model goes).
    void detach();
    // Builds the rows that lie in the visible part of the list.
    void buildVisibleRows();

    bool showsEmptyState() const;
    QString footerText() const;
    std::size_t rowCount() const { return slots_.size(); }
    // The rows built so far, in list order.
    std::vector<PublishedGalleryRow*> builtRows() const;
    PublishedGalleryRow* row(const std::string& id) const;
    QScrollArea* scrollArea() const { return scroll_; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Slot {
        PublishedGalleryEntry entry;
        QWidget* holder = nullptr;
        PublishedGalleryRow* row = nullptr;
    };

    void rebuildList(const std::vector<PublishedGalleryEntry>& entries);
    void refreshRows();
    void scheduleBuild();

    PublishedGalleriesViewModel* model_;
    PublishedGalleryStore* store_;
    PublishedGalleryRow::OpenLink openLink_;
    std::vector<platform::Subscription> subscriptions_;

    QWidget* emptyState_ = nullptr;
    QWidget* listPage_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* container_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    QLabel* footerCount_ = nullptr;
    std::vector<Slot> slots_;
    bool buildScheduled_ = false;
};

}  // namespace vt
