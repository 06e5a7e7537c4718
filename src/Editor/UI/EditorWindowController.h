// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Editor/Opening/EditorOpenRefusal.h"
#include "Editor/Session/RawEditSession.h"
#include "Editor/UI/EditViewBinding.h"
#include "Platform/Notifications/NotificationCenter.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace vt {

class PBCurveNanoVGView;
class EditorWindowController;

// What later parts of the editor window add to every window, installed once at start.
struct EditorWindowExtensions {
    // Run at the end of construction: the palettes, menus, scope and parameter panel install
    // their edit-view callbacks here.
    std::vector<std::function<void(EditorWindowController&)>> onBuilt;
    // Re-evaluates the scope for the "RawScopeBackend" preference.
    std::function<void(EditorWindowController&)> updateScopeBackend;
    // The window's open colour-wheel and HSL palettes reload from the edit view.
    std::function<void(EditorWindowController&)> refreshOpenPalettes;
    // The window's parameter panel follows the edit view's plug-in and values.
    std::function<void(EditorWindowController&)> syncOFXPanel;
    // Closes the window's parameter panel, which delivers its uncommitted values first.
    std::function<void(EditorWindowController&)> closeOFXParamsPanel;
    // The label the plug-in menu shows for a plug-in identifier.
    std::function<std::string(const std::string& identifier)> pluginLabel;

    static EditorWindowExtensions& shared();
};

// The window of one image in one RAW engine: it hosts the edit view, applies the sidecar's
// develop settings when it opens, persists every committed change to the sidecar on the
// engine's queue, and records a history version when it closes. The two engines' controllers
// (RawEditWindowController, AppleRawEditWindowController) are this class with their own
// registry, edit view and title. Main thread only.
class EditorWindowController : public QObject {
    Q_OBJECT

public:
    using URL = std::filesystem::path;

    ~EditorWindowController() override;

    RawEngine engine() const { return session_->engine(); }
    const URL& fileURL() const { return session_->fileURL(); }
    QWidget* window() const { return window_; }
    EditViewBinding& editView() const { return *binding_; }
    RawEditSession& session() const { return *session_; }
    // The window's own undo stack: the edit view registers each committed change here.
    platform::UndoManager& undoManager() const { return *undoManager_; }

    RawDevelopClipboard::Payload currentPayload() const { return session_->currentPayload(); }
    void applyPayload(const RawDevelopClipboard::Payload& payload) { session_->applyPayload(payload); }
    void persist() { session_->persist(); }
    void loadSidecarSettings() { session_->loadSidecarSettings(); }
    void recordHistoryIfChanged(const URL& image) { session_->recordHistoryIfChanged(image); }

    // The tone-curve widget over the edit view's curve area, inside its clip view.
    PBCurveNanoVGView* curveView() const;
    QWidget* curveClipView() const { return curveClipView_; }
    void layoutCurveWidget();
    void forwardCurveHistograms(const std::array<float, 64>& before, const std::array<float, 64>& after);
    // The widget's change: the curve goes into the edit view; a committed one is persisted.
    void curveWidgetChanged(const float* points, int count, bool commit);

    // Deep colour and EDR headroom for the window's screen and the display preferences.
    void applyColorDepth();
    void colorDepthConditionsChanged();

    // Shows the window in front of every other, now and once more on the next main-queue turn.
    static void bringEditorWindowToFront(QWidget* window);

    // The window's close button: runs the close sequence once.
    void windowWillClose();
    bool closed() const { return closed_; }

    // How refusals and failures are shown; tests replace them. Defaults: the alert sound and a
    // modal warning; a warning sheet on the window.
    static std::function<void(const EditorOpenRefusal&)>& refusalPresenter();
    static std::function<void(QWidget* window, const std::string& message)>& writeFailurePresenter();

signals:
    void didClose();

protected:
    EditorWindowController(RawEngine engine, const URL& url, std::unique_ptr<EditViewBinding> binding,
                           const std::string& titleSuffix);
    // Removes this controller from its class's registry when it still holds it.
    virtual void unregister() = 0;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildWindow(const std::string& title);
    void installCallbacks();
    void buildCurveWidget();
    void observeDisplayConditions();
    void observeWindowScreen();
    void adjustmentsChanged();

    std::unique_ptr<EditViewBinding> binding_;
    std::shared_ptr<RawEditSession> session_;
    // Each editor window undoes its own crop and straighten steps.
    std::shared_ptr<platform::UndoManager> undoManager_;
    QPointer<QWidget> window_;
    QPointer<QWidget> curveClipView_;
    QPointer<PBCurveNanoVGView> curveView_;
    std::vector<platform::ScopedObservation> observers_;
    bool closed_ = false;
    bool screenObserved_ = false;
};

}  // namespace vt
