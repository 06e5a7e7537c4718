// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Panels/EXIFViewModel.h"

#include <QWidget>

#include <memory>

namespace vt {

namespace logpanel {
class ScrollColumn;
}

// The "EXIF" tab: the selected image's file card, its camera, exposure, image, date and GPS
// cards, and every property in a collapsible "All metadata" list.
class EXIFView : public QWidget {
    Q_OBJECT
public:
    explicit EXIFView(SelectionManager& selection, EXIFViewModel::Reader reader = EXIFViewModel::readProperties,
                      QWidget* parent = nullptr);
    ~EXIFView() override;

    EXIFViewModel& model() { return *model_; }
    bool showRaw() const { return showRaw_; }

private:
    void rebuild();

    std::unique_ptr<EXIFViewModel> model_;
    bool showRaw_ = false;
    logpanel::ScrollColumn* column_ = nullptr;
    platform::Subscription propsSubscription_;
    platform::Subscription selectionSubscription_;
};

}  // namespace vt
