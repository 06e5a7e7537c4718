// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Value.h"

#include <QObject>

#include <map>
#include <string>
#include <vector>

class QCheckBox;
class QWidget;

namespace vt {

class OFXParamsPanelModel;
class OFXValueSlider;
class PBPaletteButton;
class PBPaletteColorWell;
class PBPalettePopUpButton;
class PBPaletteTextField;

// The controls of a parameter panel, one row per visible parameter chosen by its OpenFX
// type. Every control carries an identifier ("gain" or "gain#1") from which its action finds
// the parameter and the component, and hands the user's input to the panel's model.
class OFXParamControls : public QObject {
    Q_OBJECT
public:
    explicit OFXParamControls(OFXParamsPanelModel& model, QObject* parent = nullptr);

    // The row of one parameter, or nothing for a type without controls. Registers the row's
    // controls in the maps below (not the row itself).
    QWidget* makeRow(const Value& description, const std::string& name, const std::string& type, double indent);

    void updateControls(const std::string& name);
    void setControlsEnabled(const std::string& name, bool enabled, const std::vector<std::string>& options);
    void replacePopupItems(const std::string& name, const std::vector<std::string>& options);
    std::vector<std::string> popupNames() const;

    std::map<std::string, QWidget*> rows;
    std::map<std::string, PBPaletteButton*> buttons;
    std::map<std::string, std::vector<OFXValueSlider*>> sliders;
    std::map<std::string, std::vector<PBPaletteTextField*>> fields;
    std::map<std::string, QCheckBox*> checkboxes;
    std::map<std::string, PBPalettePopUpButton*> popups;
    std::map<std::string, PBPaletteColorWell*> colorWells;

    // The controls' actions.
    void sliderChanged(OFXValueSlider* slider, bool released);
    void textFieldChanged(PBPaletteTextField* field);
    void checkboxChanged(QCheckBox* checkbox);
    void popupChanged(PBPalettePopUpButton* popup);
    void colorChanged(PBPaletteColorWell* well, bool released);
    void pushButtonPressed(PBPaletteButton* button);

private:
    QWidget* numericRow(const Value& description, const std::string& name, const std::string& type, double indent,
                        const QString& label, const QString& hint, bool enabled);

    OFXParamsPanelModel& model_;
};

}  // namespace vt
