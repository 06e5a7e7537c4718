// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Presets/PasteSpecial/PasteSpecialController.h"

#include <QDialog>

#include <filesystem>
#include <map>
#include <memory>
#include <vector>

class QCheckBox;
class QPushButton;

namespace vt {

// The "Paste Settings" sheet: a window-modal dialog over the front window with one checkbox
// per settings family. It shows a PasteSpecialController and forwards its buttons to it.
class PasteSpecialSheet : public QDialog {
    Q_OBJECT

public:
    // The "Paste RAW Settings (Special)…" command: opens the sheet over the key window (else
    // `mainWindow`, else the first visible window) for the targets, or beeps when no window is
    // visible, there is no target, nothing is copied, or a sheet is already showing.
    static PasteSpecialSheet* present(std::vector<std::filesystem::path> targets, QWidget* mainWindow = nullptr);

    PasteSpecialController& controller() { return *controller_; }
    QCheckBox* checkbox(PasteSpecialFamily family) const;
    QPushButton* pasteButton() const { return pasteButton_; }

    void reject() override;  // Escape and the window's close: the "Cancel" button

private:
    PasteSpecialSheet(std::shared_ptr<PasteSpecialController> controller, QWidget* host);
    void buildContent();
    void syncCheckboxes();

    std::shared_ptr<PasteSpecialController> controller_;
    std::map<PasteSpecialFamily, QCheckBox*> checkboxes_;
    QPushButton* pasteButton_ = nullptr;
};

}  // namespace vt
