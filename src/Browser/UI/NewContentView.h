// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/Window/MainWindowCommands.h"
#include "Browser/Window/NewContentModel.h"
#include "Platform/Observable/Published.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QSplitter;

namespace vt {

class CacheLogView;
class CentreColumnView;
class EditorShadeView;
class GridPaneView;

namespace platform {
class UndoManager;
}

// The root view of a browser window: the split view of sidebar, centre column (toolbar bar
// over the grid area, a drop target for files) and log panel, the full-screen layer over
// it, and the editor shade over everything while an editor window is open. It carries the
// receivers of the main menu's window commands.
//
// The sidebar, the toolbar bar and the full-screen layer are made by factories that the
// parts of the program owning them install; until then the sidebar holds only the filter panel, the
// toolbar bar is absent and the full-screen view is not shown.
class NewContentView : public QWidget {
    Q_OBJECT
public:
    using UndoManagerProvider = std::function<std::shared_ptr<platform::UndoManager>()>;

    // Width limits of the split view's side panes, in points.
    static constexpr int kSidebarMinimumWidth = 200;
    static constexpr int kSidebarIdealWidth = 250;
    // The least the grid pane keeps: narrower than sidebar, this and the log panel's minimum,
    // the log panel steps aside (its Show/Hide state unchanged) instead of covering the grid.
    static constexpr int kGridMinimumWidth = 360;
    static constexpr int kMinimumHeight = 420;
    static constexpr int kSidebarMaximumWidth = 300;

    using SidebarFactory = std::function<QWidget*()>;
    using ToolbarFactory = std::function<QWidget*(NewContentModel&)>;
    using FullscreenLayerFactory = std::function<QWidget*(NewContentModel&, QWidget* parent)>;
    // Fills in the command services of parts this build adds later (editors, publishing).
    using CommandServicesExtender = std::function<void(MainWindowCommandServices&)>;
    // Installs state restoration on each new window (its triggers on the model and the view).
    using StateRestorationInstaller = std::function<void(NewContentView&)>;
    static void setSidebarFactory(SidebarFactory factory);
    static void setToolbarFactory(ToolbarFactory factory);
    static void setFullscreenLayerFactory(FullscreenLayerFactory factory);
    static void setCommandServicesExtender(CommandServicesExtender extender);
    static void setStateRestorationInstaller(StateRestorationInstaller installer);
    // Whether every factory, extender and installer above is set.
    static bool hasEveryFactory();

    // `model` null: a model on the shared folder and selection models. `undoManager` gives
    // the window's undo manager to the grid.
    explicit NewContentView(UndoManagerProvider undoManager = {}, std::unique_ptr<NewContentModel> model = nullptr,
                            QWidget* parent = nullptr);
    ~NewContentView() override;

    NewContentModel& model() { return *model_; }
    MainWindowCommands& commands() { return *commands_; }
    QSplitter* splitView() const { return splitter_; }
    QWidget* sidebarPane() const { return sidebarPane_; }
    CentreColumnView* centreColumn() const { return centre_; }
    GridPaneView* gridPane() const { return gridPane_; }
    // The log panel's pane; null while the log is hidden.
    QWidget* logPane() const { return logPane_; }
    CacheLogView* logPanel() const { return logPanel_; }
    EditorShadeView* editorShade() const { return shade_; }
    QWidget* fullscreenLayer() const { return fullscreenLayer_; }

    // Runs once, the first time the view is shown (state restoration hooks in here).
    std::function<void()> onAppear;

    // The sidebar's and the grid's least widths: below them the window stops shrinking.
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildSplitView();
    void updateLogPanel();
    void fitLogPanel();
    void updateShade();
    void updateFullscreenLayer();

    std::unique_ptr<NewContentModel> model_;
    UndoManagerProvider undoManager_;
    std::unique_ptr<MainWindowCommands> commands_;
    QWidget* mainLayer_ = nullptr;
    QSplitter* splitter_ = nullptr;
    QWidget* sidebarPane_ = nullptr;
    CentreColumnView* centre_ = nullptr;
    GridPaneView* gridPane_ = nullptr;
    QWidget* logPane_ = nullptr;
    CacheLogView* logPanel_ = nullptr;
    EditorShadeView* shade_ = nullptr;
    QWidget* fullscreenLayer_ = nullptr;
    bool appeared_ = false;
    std::vector<platform::Subscription> subscriptions_;
};

}  // namespace vt
