// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Panels/Settings/FoldersPreferencesModel.h"
#include "Panels/Settings/PluginScan.h"
#include "Panels/Settings/PreferencesPane.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace vt {

namespace platform {
class UserDefaults;
}

class PreferencesPaneRow;

// The content of the Settings window, 640 × 480: the pane list on the left, the selected
// pane's title and form on the right. Every control writes its user-defaults key at once;
// nothing here applies a setting. The pane, the plug-in report and the scanning state
// start afresh with every view, on the "iCloud" pane.
class PreferencesView : public QWidget {
    Q_OBJECT
public:
    // Builds a pane's content; the view owns what it returns.
    using PaneFactory = std::function<QWidget*()>;

    struct Services {
        platform::UserDefaults* defaults = nullptr;  // null: the standard user defaults
        // Null: over FolderManager.shared with the security scope.
        std::function<std::unique_ptr<FoldersPreferencesModel>()> makeFoldersModel;
        PluginScan::Scanner scanPlugins;    // null: the film engine's scan
        platform::QueuePtr scanQueue;       // null: the global user-initiated queue
        PaneFactory makeICloudSection;      // null: the installed one (setICloudSectionFactory)
    };

    static constexpr int kWidth = 640;
    static constexpr int kHeight = 480;  // the least height; a taller pane makes it grow

    explicit PreferencesView(QWidget* parent = nullptr);
    explicit PreferencesView(Services services, QWidget* parent = nullptr);
    ~PreferencesView() override;

    // The iCloud pane belongs to the library sync settings, which install it here; until
    // then the pane holds a placeholder.
    static void setICloudSectionFactory(PaneFactory factory);
    static bool hasICloudSectionFactory();

    PreferencesPane pane() const { return pane_; }
    void setPane(PreferencesPane pane);
    // The selected pane's content and heading.
    QWidget* paneContent() const { return content_; }
    QLabel* heading() const { return heading_; }
    const std::vector<PreferencesPaneRow*>& paneRows() const { return rows_; }

protected:
    // The pane's column asks for a new layout when its rows change (the iCloud pane fills in
    // as its facts arrive): the window grows to it.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitPane();
    QWidget* makePane(PreferencesPane pane);

    Services services_;
    platform::UserDefaults& defaults_;
    PluginScan scan_;
    PreferencesPane pane_ = PreferencesPane::icloud;
    std::vector<PreferencesPaneRow*> rows_;
    QLabel* heading_ = nullptr;
    QVBoxLayout* form_ = nullptr;
    QWidget* content_ = nullptr;
};

}  // namespace vt
