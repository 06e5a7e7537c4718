// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "OFX/Bridge/PBFilmEngineBridge.h"
#include "OFX/Panel/OFXPanelPresets.h"
#include "OFX/Panel/OFXParamsPanelModel.h"
#include "OFX/Panel/OFXParamsPanelView.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QLabel;
class QMenu;
class QWidget;

namespace vt {

class OFXParamControls;
class PBPaletteButton;
class PBPalettePanel;
class PBPaletteSectionStack;
class PBPaletteStackScrollView;

// The floating panel in which the user edits the parameters of one OpenFX plug-in: a
// presets bar, one row of controls per visible parameter in collapsible sections built
// from the parameters' groups, a reset button and a status line. The values and their flow
// to the owner and the host live in the model; this is the window.
//
// The window is built but not shown; the owner shows it. Closing hides it and reports
// through onClosed; the panel lives as long as its owner keeps it.
class OFXParamsPanelController : public QObject, private OFXParamsPanelView {
    Q_OBJECT
public:
    static constexpr int contentWidth = 380;

    OFXParamsPanelController(std::string pluginIdentifier, std::string pluginLabel, const ValueMap& values,
                             OFXParamsPanelModel::ChangeHandler onChanged, std::function<void()> onClosed,
                             PBFilmEngineBackend& host = PBFilmEngineBridge::engine());
    ~OFXParamsPanelController() override;

    const std::string& pluginIdentifier() const { return model_.pluginIdentifier; }
    void applyValues(const ValueMap& values) { model_.applyValues(values); }
    OFXParamsPanelModel& model() { return model_; }
    OFXPanelPresets& presets() { return presets_; }
    OFXParamControls& controls() { return *controls_; }

    PBPalettePanel* window() const { return window_; }
    PBPaletteSectionStack* sections() const { return sections_; }
    PBPaletteStackScrollView* scroll() const { return scroll_; }
    QWidget* bodyContainer() const { return bodyContainer_; }
    QWidget* presetsBar() const { return presetsBar_; }
    PBPaletteButton* presetsButton() const { return presetsButton_; }
    PBPaletteButton* resetButton() const { return resetButton_; }
    QLabel* statusLabel() const { return statusLabel_; }

    // Built anew at each click.
    std::unique_ptr<QMenu> buildOptionsMenu();
    std::unique_ptr<QMenu> buildPresetsMenu();

    void presetsButtonClicked();
    void resetAllToDefaults() { model_.resetAllToDefaults(); }
    void setAllSections(bool expand);
    void closePalette();

    int preferredContentHeight() const;
    void fitWindowHeight() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildWindow();
    void buildBody();
    void buildPresetsBar();

    // The model's view.
    void updateControls(const std::string& name) override;
    void setControlsEnabled(const std::string& name, bool enabled, const std::vector<std::string>& options) override;
    std::vector<std::string> popupNames() const override;
    void replacePopupItems(const std::string& name, const std::vector<std::string>& options) override;
    std::optional<bool> rowHidden(const std::string& name) const override;
    void setRowHidden(const std::string& name, bool hidden) override;
    void statusChanged() override;

    OFXParamsPanelModel model_;
    OFXPanelPresets presets_;
    OFXParamControls* controls_ = nullptr;
    PBPalettePanel* window_ = nullptr;
    PBPaletteStackScrollView* scroll_ = nullptr;
    PBPaletteSectionStack* sections_ = nullptr;
    QWidget* bodyContainer_ = nullptr;
    QWidget* presetsBar_ = nullptr;
    PBPaletteButton* presetsButton_ = nullptr;
    PBPaletteButton* resetButton_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    std::unique_ptr<QMenu> shownMenu_;
};

}  // namespace vt
