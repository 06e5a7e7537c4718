// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palettes/UI/PBColorWheelsPalette.h"

#include "Palettes/ColorWheels/ZUVEColorWheelsVM.h"
#include "Palettes/HSLCurves/ZUVEHSLCurvesVM.h"
#include "Palettes/UI/ZUVEColorWheelsPaletteView.h"
#include "Palettes/UI/ZUVEHSLCurvesPaletteView.h"

#include <QVBoxLayout>

namespace vt {
namespace {

// A root on a model of its own (the shared palettes use the shared roots).
template <class View, class Model>
QWidget* rootOn(Model& model) {
    // Created without a parent, so whoever receives the root must parent or delete it. The layout
    // and the view belong to the root through Qt's parent ownership.
    auto* root = new QWidget();
    auto* fill = new QVBoxLayout(root);
    // Without this the layout would take the style's default margins and leave a border round the
    // view.
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(new View(model));
    return root;
}

}  // namespace

PBColorWheelsPalette& PBColorWheelsPalette::shared() {
    // Allocated once and never deleted, so no destructor runs during static teardown, when Qt's
    // application object may already be gone.
    static PBColorWheelsPalette* const instance = new PBColorWheelsPalette(ZUVEColorWheelsVM::shared());
    return *instance;
}

PBColorWheelsPalette::PBColorWheelsPalette(ZUVEColorWheelsVM& model)
    : PBModelPaletteShell({QStringLiteral("Color Grading"), QStringLiteral("PBPalette.ColorGrading"), 712, 240,
                           PBPaletteAnchor::bottomCenter}),
      model_(model) {}

void PBColorWheelsPalette::settleModel() { model_.flush(); }

void PBColorWheelsPalette::attachModel(std::function<void()> begin, std::function<void(const std::vector<float>&)> live,
                                       std::function<void()> commit) {
    // The order begin, live, commit matters: begin and commit have the same type, so swapping them
    // would still compile.
    model_.attach(std::move(begin), std::move(live), std::move(commit));
}

std::vector<float> PBColorWheelsPalette::encodedModelValues() const {
    // The wheels model's values pass through an encoder to become the flat list of floats the
    // shell works with.
    return encodeColorWheelValues(model_.currentValues());
}

QWidget* PBColorWheelsPalette::makeRoot() const {
    // Compares addresses, not contents: only the shared model gets the shared root, and a separate
    // model with equal values still gets a root bound to itself.
    if (&model_ == &ZUVEColorWheelsVM::shared()) return new ZUVEColorWheelsPaletteRoot();
    return rootOn<ZUVEColorWheelsPaletteView>(model_);
}

PBHSLCurvesPalette& PBHSLCurvesPalette::shared() {
    static PBHSLCurvesPalette* const instance = new PBHSLCurvesPalette(ZUVEHSLCurvesVM::shared());
    return *instance;
}

// The model cannot be copied, so the palette works on the caller's own object, which must outlive
// it.
PBHSLCurvesPalette::PBHSLCurvesPalette(ZUVEHSLCurvesVM& model)
    : PBModelPaletteShell({QStringLiteral("HSL Curves"), QStringLiteral("PBPalette.HSLCurves"), 460, 250,
                           PBPaletteAnchor::topRight}),
      model_(model) {}

// Commits a gesture that is still open, such as one whose drag has not ended.
void PBHSLCurvesPalette::settleModel() { model_.settle(); }

void PBHSLCurvesPalette::attachModel(std::function<void()> begin, std::function<void(const std::vector<float>&)> live,
                                     std::function<void()> commit) {
    // The model calls begin at the first point edit of a gesture, live with the changed values,
    // and commit when the gesture settles.
    model_.attach(std::move(begin), std::move(live), std::move(commit));
}

// The curves model already hands out flat floats, so no encoding step is needed here.
std::vector<float> PBHSLCurvesPalette::encodedModelValues() const { return model_.currentValues(); }

QWidget* PBHSLCurvesPalette::makeRoot() const {
    // The view from rootOn is given this palette's model, while the shared root is built without
    // one, so it must be used for the shared model only.
    if (&model_ == &ZUVEHSLCurvesVM::shared()) return new ZUVEHSLCurvesPaletteRoot();
    return rootOn<ZUVEHSLCurvesPaletteView>(model_);
}

}  // namespace vt
