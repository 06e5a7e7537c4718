// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

class QWidget;

namespace vt::platform {

class UserDefaults;

// Keeps a top-level window's frame in the user defaults under its autosave name
// ("NSWindow Frame <name>", origin at the bottom left of the primary screen) and puts a
// saved frame back, never smaller than the window's minimum size. Main thread only.
class WindowFrameAutosaver : public QObject {
    Q_OBJECT
public:
    WindowFrameAutosaver(QWidget* window, QString autosaveName, UserDefaults& defaults);
    WindowFrameAutosaver(QWidget* window, QString autosaveName);

    // Applies the saved frame; false when none is stored.
    bool restore();
    void save();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window_;
    QString name_;
    UserDefaults& defaults_;
    bool restoring_ = false;
};

}  // namespace vt::platform
