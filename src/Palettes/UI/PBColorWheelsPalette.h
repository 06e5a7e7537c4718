// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Palettes/UI/PBModelPaletteShell.h"

namespace vt {

class ZUVEColorWheelsVM;

// The colour-grading palette ("Color Grading"): four wheels on the shared colour-wheels model,
// placed at the bottom centre of the key editor window when first shown.
class PBColorWheelsPalette : public PBModelPaletteShell {
public:
    static PBColorWheelsPalette& shared();
    // A palette of its own on `model` (tests); the shared one uses the shared model.
    explicit PBColorWheelsPalette(ZUVEColorWheelsVM& model);
    ZUVEColorWheelsVM& model() const { return model_; }

protected:
    void settleModel() override;
    void attachModel(std::function<void()> begin, std::function<void(const std::vector<float>&)> live,
                     std::function<void()> commit) override;
    std::vector<float> encodedModelValues() const override;
    QWidget* makeRoot() const override;

private:
    ZUVEColorWheelsVM& model_;
};

class ZUVEHSLCurvesVM;

// The HSL-curves palette ("HSL Curves"): the six curves on the shared HSL-curves model,
// placed at the top right of the key editor window when first shown.
class PBHSLCurvesPalette : public PBModelPaletteShell {
public:
    static PBHSLCurvesPalette& shared();
    explicit PBHSLCurvesPalette(ZUVEHSLCurvesVM& model);
    ZUVEHSLCurvesVM& model() const { return model_; }

protected:
    void settleModel() override;
    void attachModel(std::function<void()> begin, std::function<void(const std::vector<float>&)> live,
                     std::function<void()> commit) override;
    std::vector<float> encodedModelValues() const override;
    QWidget* makeRoot() const override;

private:
    ZUVEHSLCurvesVM& model_;
};

}  // namespace vt
