// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/UI/StateRestorationInstaller.h"

#include "Browser/UI/NewContentView.h"
#include "Browser/Window/StateRestoration.h"

#include <QObject>

namespace vt {

namespace {

// Owns the restoration for as long as the view has it as a child.
class StateRestorationHolder final : public QObject {
public:
    StateRestorationHolder(std::shared_ptr<StateRestoration> restoration, QObject* parent)
        : QObject(parent), restoration_(std::move(restoration)) {
        setObjectName(QStringLiteral("StateRestoration"));
    }

private:
    std::shared_ptr<StateRestoration> restoration_;
};

}  // namespace

void installStateRestoration(NewContentView& view) {
    std::shared_ptr<StateRestoration> restoration = StateRestoration::install(view.model());
    view.onAppear = [weak = std::weak_ptr<StateRestoration>(restoration)] {
        if (const auto self = weak.lock()) self->viewDidAppear();
    };
    new StateRestorationHolder(std::move(restoration), &view);
}

}  // namespace vt
