// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

namespace vt {

class PBPaletteChromeView;
class PBPaletteContainerVC;

// A floating palette: a frameless tool window that stays above the editor windows, shows
// without taking the focus from them and takes it only for its own text fields. It is
// hidden, never destroyed, when closed. With an autosave name its frame is kept in the user
// defaults ("NSWindow Frame <name>") and restored when the name is set.
//
// Its controls act on the first click even while another window has the focus, and only
// the chrome's header and title row move it.
class PBPalettePanel : public QWidget {
    Q_OBJECT
public:
    explicit PBPalettePanel(QWidget* parent = nullptr);
    ~PBPalettePanel() override;

    // Called instead of closing when the user presses Escape.
    std::function<void()> onCloseRequested;
    QPointer<PBPaletteChromeView> paletteChrome;

    // The chrome palette's content; it fills the panel, which takes over its rounded shape.
    void setContentViewController(PBPaletteContainerVC* container);
    PBPaletteContainerVC* contentViewController() const { return container_; }

    // Escape: the close request when one is set, else closes the panel.
    void cancelOperation();
    // Hides the panel; text being edited in it is ended first and the focus cleared.
    void orderOut();
    // Shows the panel above the editor windows without taking the focus.
    void orderFront();

    void setContentSize(const QSize& size);
    void setFrameAutosaveName(const QString& name);
    const QString& frameAutosaveName() const { return autosaveName_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void endEditing();
    void saveFrame();
    void updateShape();

    PBPaletteContainerVC* container_ = nullptr;
    QString autosaveName_;
    bool restoringFrame_ = false;
};

}  // namespace vt
