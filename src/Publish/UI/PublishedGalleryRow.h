// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Publish/Galleries/PublishedGalleryRowState.h"
#include "Publish/PublishedGalleryEntry.h"

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QHBoxLayout;
class QLabel;
class QMenu;
class QPushButton;

namespace vt {

class PublishedGalleriesViewModel;
class PublishedGalleryKindBadge;
namespace platform {
class ElidedLabel;
}

// One gallery of the Published Galleries window: title and kind badge, details, link, and
// either its buttons or the progress of a running unpublish or republish, with the last
// failure under it. The link is the row's tooltip; the context menu offers every action.
class PublishedGalleryRow final : public QWidget {
    Q_OBJECT
public:
    using OpenLink = std::function<void(const std::string& link)>;

    PublishedGalleryRow(PublishedGalleryEntry entry, PublishedGalleriesViewModel& model, OpenLink openLink,
                        QWidget* parent = nullptr);

    const PublishedGalleryEntry& entry() const { return entry_; }
    // Redraws the parts that follow the model's state.
    void refresh();
    // The row's context menu as it would open now.
    QMenu* makeContextMenu(QWidget* parent);
    void perform(PublishedGalleryRowState::Action action);

    // What the row shows, for tests and accessibility.
    QString titleText() const;
    QString detailsText() const;
    QString linkText() const;
    std::vector<QPushButton*> buttons() const;
    QString progressText() const;
    QString errorText() const;
    PublishedGalleryKindBadge* badge() const { return badge_; }
    QLabel* titleLabel() const;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void rebuildStatus(const PublishedGalleryRowState& state);

    PublishedGalleryEntry entry_;
    PublishedGalleriesViewModel& model_;
    OpenLink openLink_;
    platform::ElidedLabel* title_ = nullptr;
    PublishedGalleryKindBadge* badge_ = nullptr;
    QLabel* details_ = nullptr;
    QLabel* link_ = nullptr;
    QWidget* progress_ = nullptr;
    QLabel* progressLabel_ = nullptr;
    QWidget* buttonBox_ = nullptr;
    QHBoxLayout* buttonLayout_ = nullptr;
    std::vector<PublishedGalleryRowState::Button> shownButtons_;
    std::vector<QPushButton*> buttons_;
    QWidget* errorLine_ = nullptr;
    QLabel* errorLabel_ = nullptr;
};

}  // namespace vt
