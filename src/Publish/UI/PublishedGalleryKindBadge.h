// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Publish/Galleries/PublishedGalleryTexts.h"

#include <QWidget>

namespace vt {

// The kind badge beside a gallery's title: small text in its tint, framed by a rounded
// hairline in the same tint at half strength.
class PublishedGalleryKindBadge final : public QWidget {
    Q_OBJECT
public:
    explicit PublishedGalleryKindBadge(PublishedGalleryBadge badge, QWidget* parent = nullptr);

    const PublishedGalleryBadge& badge() const { return badge_; }
    QColor tint() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PublishedGalleryBadge badge_;
};

}  // namespace vt
