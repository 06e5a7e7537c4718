// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Panels/CacheStateSnapshot.h"

#include <QWidget>

#include <filesystem>
#include <memory>
#include <optional>

class QLabel;
class QListView;
class QTimer;
class QVBoxLayout;

namespace vt {

// The "Cache" tab: the selected image's four thumbnail levels with state, size and time, then
// the generation work in flight across the program. Read again every second off the main
// thread while the tab is shown; the main thread only applies what changed, and the path
// list makes rows only for the lines in sight.
class CacheStateView : public QWidget {
    Q_OBJECT
public:
    explicit CacheStateView(std::optional<std::filesystem::path> url, CacheStateReads reads = CacheStateReads::shared(),
                            QWidget* parent = nullptr);
    ~CacheStateView() override;

    void setURL(std::optional<std::filesystem::path> url);
    const std::optional<std::filesystem::path>& url() const { return url_; }
    const CacheStateSnapshot& snapshot() const { return snapshot_; }
    // The path list ("▶ " line first); null while no image is selected.
    QListView* pathList() const { return pathList_; }

    // One refresh now (the timer calls it every second while the view is shown).
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void tick();
    void apply(CacheStateSnapshot snapshot);
    void showPlaceholder();
    void showImage();
    void showLevels();
    void showQueue();

    std::optional<std::filesystem::path> url_;
    CacheStateReads reads_;
    CacheStateSnapshot snapshot_;
    QTimer* timer_ = nullptr;
    QVBoxLayout* layout_ = nullptr;
    // One of the two pages exists at a time.
    QWidget* placeholder_ = nullptr;
    QWidget* page_ = nullptr;
    QLabel* name_ = nullptr;
    QVBoxLayout* levels_ = nullptr;
    QWidget* queueLine_ = nullptr;
    QLabel* queueText_ = nullptr;
    QListView* pathList_ = nullptr;
    class CacheStatePathModel* paths_ = nullptr;
    QWidget* filler_ = nullptr;
    // Answers from the background find the view through this; it goes with the view.
    std::shared_ptr<CacheStateView*> self_;
};

}  // namespace vt
