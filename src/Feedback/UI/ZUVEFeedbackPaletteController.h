// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Feedback/UI/ZUVEFeedbackPalettePanel.h"

#include <QObject>
#include <QPointer>
#include <QRect>

#include <functional>
#include <optional>

class QWidget;

namespace vt {

namespace platform {
class UserDefaults;
}

inline constexpr const char* feedbackPaletteVisibleKey = "ZUVEFeedbackPaletteVisible";
inline constexpr const char* feedbackPaletteFrameKey = "ZUVEFeedbackPaletteFrame";

// Builds the feedback palette's panel on first use and keeps it for the rest of the run;
// shows, hides and toggles it; keeps in the user defaults whether it is showing and where it
// stands (its geometry, y down), and shows it again at the next launch when it was left
// showing. Like any floating palette it steps aside while the application is inactive.
// Main thread.
class ZUVEFeedbackPaletteController : public QObject {
    Q_OBJECT
public:
    struct Services {
        platform::UserDefaults* defaults = nullptr;  // null: the standard defaults
        // The panel's content; the palette on the shared models when unset.
        std::function<QWidget*()> makeContent;
        // The frame the first placement refers to; the application's main window, else its
        // first visible window, else the primary screen's available area when unset.
        std::function<std::optional<QRect>()> referenceFrame;
        // The visible area of the screen that holds `frame`; the screen under its centre,
        // else the primary screen, when unset.
        std::function<std::optional<QRect>(const QRect& frame)> visibleArea;
    };

    static ZUVEFeedbackPaletteController& shared();
    ZUVEFeedbackPaletteController();
    explicit ZUVEFeedbackPaletteController(Services services);
    ~ZUVEFeedbackPaletteController() override;

    void restoreVisibility();
    void show();
    void hide();
    void toggle();
    ZUVEFeedbackPalettePanel& ensurePanel();
    void saveFrame();

    ZUVEFeedbackPalettePanel* panel() const { return panel_; }
    bool isShowing() const;
    // Hides a showing palette while the application is inactive, and shows it again when the
    // application comes back.
    void applicationStateChanged(Qt::ApplicationState state);

private:
    void placePanel();
    platform::UserDefaults& defaults() const;

    Services services_;
    QPointer<ZUVEFeedbackPalettePanel> panel_;
    bool hiddenWhileInactive_ = false;
    // Whether the palette held the focus when it last could: it takes it back when it returns
    // from stepping aside, or Esc and Ctrl+W would reach the window the system focused instead.
    bool paletteHadFocus_ = false;
};

}  // namespace vt
