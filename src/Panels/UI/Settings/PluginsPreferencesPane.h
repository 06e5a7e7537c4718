// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Observable/Published.h"

#include <QWidget>

#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;

namespace vt {

class PluginScan;

// The "Plugins" pane: the scan button, the last report (absent before the first scan) and
// a note. The scan and its report belong to the Settings view, so they outlive the pane.
class PluginsPreferencesPane : public QWidget {
    Q_OBJECT
public:
    explicit PluginsPreferencesPane(PluginScan& scan, QWidget* parent = nullptr);

    QPushButton* scanButton() const { return button_; }
    // Hidden before the first report.
    QScrollArea* reportArea() const { return reportArea_; }
    QLabel* reportText() const { return reportText_; }

private:
    void showState();

    PluginScan& scan_;
    QPushButton* button_;
    QScrollArea* reportArea_ = nullptr;
    QLabel* reportText_ = nullptr;
    QWidget* section_;
    std::vector<platform::Subscription> subscriptions_;
};

}  // namespace vt
