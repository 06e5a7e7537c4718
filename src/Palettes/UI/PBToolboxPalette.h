// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Palettes/Toolbox/PBToolboxTool.h"

#include <QAbstractButton>
#include <QImage>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vt {

class PBPalettePanel;

// One tool button of the toolbox, 40 × 40: the tool's symbol in white (or its fallback
// text), over a rounded fill while it is the armed tool (0.28) or hovered (0.1).
class PBToolboxButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit PBToolboxButton(const PBToolboxTool& tool, QWidget* parent = nullptr);

    bool isSelectedTool = false;
    bool isHovered = false;
    QImage glyph;  // none when no symbol of the tool exists
    QString fallbackGlyph;

    void setSelectedTool(bool selected);
    // "selected" while armed, else empty.
    QString accessibilityValue() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
};

// The narrow floating column of tool buttons (pan, zoom, crop, straighten) with a close
// button on top. It follows the key editor window, shows which tool that window's edit view
// has armed and arms another on a click. Whether the user wants it shown is kept under
// "PBPaletteVisible.Tools". Main thread only.
class PBToolboxPalette {
public:
    static PBToolboxPalette& shared();
    PBToolboxPalette();
    ~PBToolboxPalette();

    QPointer<QObject> owner;
    std::function<std::string()> activeToolProvider;
    std::function<void(const std::string& tool)> pickTool;

    PBPalettePanel* panel() const { return panel_.get(); }
    const std::vector<PBToolboxButton*>& buttons() const { return buttons_; }
    QAbstractButton* closeButton() const { return close_; }

    // Shows the toolbox beside `window` unless the user closed it.
    void show(QWidget* window);
    // How much room a new editor window leaves on the screen to its left, so that the
    // toolbox, when shown, goes there and not over the photo's corner (and the crop frame's
    // handle on it); none while the user keeps it closed.
    static int roomBesideWindow();
    void syncSelection();
    void toolClicked(QAbstractButton* sender);
    void closeClicked();
    void detach(const QObject* controller);

private:
    void buildPanel();

    std::unique_ptr<PBPalettePanel> panel_;
    std::vector<PBToolboxButton*> buttons_;
    QAbstractButton* close_ = nullptr;
    std::shared_ptr<PBToolboxPalette*> self_;
};

}  // namespace vt
