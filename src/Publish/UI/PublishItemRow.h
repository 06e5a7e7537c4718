// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Publish/Window/PublishViewModel.h"

#include <QWidget>

class QHBoxLayout;

namespace vt {

namespace platform {
class ElidedLabel;
}

// One photo of the publish sheet's list: its file name and the phase of its upload.
class PublishItemRow : public QWidget {
    Q_OBJECT
public:
    explicit PublishItemRow(const PublishViewModel::Item& item, QWidget* parent = nullptr);

    void setItem(const PublishViewModel::Item& item);
    const PublishViewModel::Item& item() const { return item_; }

private:
    void rebuildPhase();

    PublishViewModel::Item item_;
    platform::ElidedLabel* name_ = nullptr;
    QWidget* phase_ = nullptr;
    QHBoxLayout* layout_ = nullptr;
};

}  // namespace vt
