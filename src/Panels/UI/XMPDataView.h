// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Panels/XMPDataViewModel.h"

#include <QWidget>

#include <memory>

namespace vt {

namespace logpanel {
class ScrollColumn;
}

// The "XMP Data" tab: what the program reads from the selected image's XMP (sidecar and
// embedded packet): file and sidecar, develop summary, look tools, rating and label, the raw
// sidecar text and the Camera Raw versions. It only reads.
class XMPDataView : public QWidget {
    Q_OBJECT
public:
    explicit XMPDataView(SelectionManager& selection, XMPDataViewModel::Loader loader = XMPDataViewModel::load,
                         QWidget* parent = nullptr);
    ~XMPDataView() override;

    XMPDataViewModel& model() { return *model_; }

private:
    void rebuild();

    std::unique_ptr<XMPDataViewModel> model_;
    logpanel::ScrollColumn* column_ = nullptr;
    platform::Subscription stateSubscription_;
    platform::Subscription selectionSubscription_;
};

}  // namespace vt
