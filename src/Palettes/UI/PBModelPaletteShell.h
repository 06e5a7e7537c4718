// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Palettes/Kit/PBPaletteAnchor.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace vt {

class PBPalettePanel;

// A palette that serves whichever editor window is key (the colour-grading and HSL-curves
// palettes): it owns the panel, remembers the window controller it serves, and passes its
// model's gestures and edits to the three closures that controller installs, so the model
// never talks to an edit view. Main thread only.
class PBModelPaletteShell {
public:
    virtual ~PBModelPaletteShell();

    // Set by the controller when it attaches the palette.
    QPointer<QObject> owner;
    std::function<std::vector<float>()> readValues;
    std::function<void()> beginGesture;
    // Applies values to the owner's edit view; commit also persists them.
    std::function<void(const std::vector<float>& values, bool commit)> writeValues;
    bool wantsVisible = false;

    PBPalettePanel* panel() const { return panel_.get(); }

    // Gives the model forwarders to the closures above (called at every attach).
    void connectModel();
    // Creates the panel on first use and brings it to the front without taking the focus.
    void show(QWidget* window);
    // The controller's window resigned key: settle and hide; the owner and wish stay.
    void hideForOwner(const QObject* controller);
    // The controller's window closes: settle, forget the owner and hide.
    void detach(const QObject* controller);
    // The close button and Escape: settle, hide, and stay hidden until an editor asks.
    void closeByUser();

protected:
    struct Config {
        QString title;
        QString frameAutosaveName;
        int contentWidth;
        int fallbackHeight;
        PBPaletteAnchor anchor;
    };
    explicit PBModelPaletteShell(Config config);

    // Commits a gesture that is still open through the model's commit callback.
    virtual void settleModel() = 0;
    virtual void attachModel(std::function<void()> begin, std::function<void(const std::vector<float>&)> live,
                             std::function<void()> commit) = 0;
    virtual std::vector<float> encodedModelValues() const = 0;
    virtual QWidget* makeRoot() const = 0;

private:
    void buildPanel();

    Config config_;
    std::unique_ptr<PBPalettePanel> panel_;
    // The forwarders and the close action hold the shell weakly through this.
    std::shared_ptr<PBModelPaletteShell*> self_;
};

}  // namespace vt
