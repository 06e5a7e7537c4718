// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Panels/LogTab.h"
#include "Platform/Observable/Published.h"

#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>

class QButtonGroup;
class QLabel;
class QVBoxLayout;

namespace vt {

class PublishActivitySource;
class SelectionManager;
class XMPOperationsLogger;

namespace platform {
class ElidedLabel;
class UserDefaults;
}  // namespace platform

// The right-hand diagnostic pane of the main window: a header with the tab control and a
// caption, a divider, and the selected tab's content. The selected tab is kept in the user
// defaults ("selectedLogTab"); everything else starts afresh each time the pane is made.
class CacheLogView : public QWidget {
    Q_OBJECT
public:
    // What the pane works with; shared() gives the program's own.
    struct Services {
        platform::UserDefaults* defaults = nullptr;
        SelectionManager* selection = nullptr;
        XMPOperationsLogger* xmpLogger = nullptr;
        PublishActivitySource* publishing = nullptr;
        // Computes the cache summary caption and answers on the main thread.
        std::function<void(std::function<void(std::string)>)> computeSummary;

        static Services shared();
    };

    // Makes the iCloud tab's content; until library sync provides it the tab is empty.
    using TabFactory = std::function<QWidget*()>;
    static void setICloudTabFactory(TabFactory factory);
    static bool hasICloudTabFactory();

    explicit CacheLogView(QWidget* parent = nullptr);
    explicit CacheLogView(Services services, QWidget* parent = nullptr);
    ~CacheLogView() override;

    LogTab selectedTab() const { return tab_; }
    void selectTab(LogTab tab);
    QWidget* content() const { return content_; }
    QString captionText() const;
    const std::string& cacheSummary() const { return cacheSummary_; }

    // The main window frames the pane between these widths.
    static constexpr int kMinimumWidth = 250;
    static constexpr int kIdealWidth = 300;
    static constexpr int kMaximumWidth = 350;
    QSize sizeHint() const override;

private:
    void showContent();
    void updateCaption();
    void startSummary();

    Services services_;
    LogTab tab_ = LogTab::cache;
    std::string cacheSummary_;
    QButtonGroup* segments_ = nullptr;
    platform::ElidedLabel* caption_ = nullptr;
    QVBoxLayout* contentLayout_ = nullptr;
    QWidget* content_ = nullptr;
    platform::Subscription operationsSubscription_;
    platform::Subscription selectionSubscription_;
    std::shared_ptr<CacheLogView*> self_;
};

}  // namespace vt
