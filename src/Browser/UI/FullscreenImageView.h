// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/Fullscreen/FullscreenImageModel.h"
#include "Viewer/Fullscreen/MetalFullscreenView.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QPushButton;

namespace vt {

class WidgetHostWindow;

// The browser's full-screen image view: lies over the window's content, shows the selected
// photo in a fresh full-screen viewer per photo over black, names the file, its place in the
// folder, its pixel size and where the shown level came from, and offers an "Edit" button.
// While shown it lifts its window above all others and takes the window's keys (see
// FullscreenImageModel).
class FullscreenImageView : public QWidget {
    Q_OBJECT
public:
    // Makes the image area for a photo (the full-screen viewer unless a test says otherwise).
    using ViewerFactory = std::function<QWidget*(const MetalFullscreenView& view, QWidget* parent)>;
    struct Options {
        FullscreenImageModel::Services services;
        ViewerFactory viewerFactory;
        // The application's key window when the view appears (the active window by default).
        std::function<QWidget*()> keyWindow;
    };

    FullscreenImageView(std::vector<ImageFile> allImages, ViewerBinding<bool> isPresented, SelectionManager& selection,
                        Options options, QWidget* parent = nullptr);
    ~FullscreenImageView() override;

    FullscreenImageModel& model() { return *model_; }
    QWidget* viewer() const { return viewer_; }
    QLabel* nameLabel() const { return name_; }
    QLabel* counterLabel() const { return counter_; }
    QLabel* sizeLabel() const { return size_; }
    QLabel* cacheLabel() const { return cache_; }
    QLabel* placeholderLabel() const { return placeholder_; }
    QPushButton* editButton() const { return edit_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void buildOverlay();
    void replaceViewer();
    void updateTexts();
    void layoutChildren();
    MetalFullscreenView viewerState() const;

    std::shared_ptr<FullscreenImageModel> model_;
    ViewerFactory viewerFactory_;
    std::function<QWidget*()> keyWindow_;
    std::unique_ptr<WidgetHostWindow> host_;
    QWidget* viewer_ = nullptr;
    std::optional<UUID> viewerImageID_;
    QLabel* placeholder_ = nullptr;
    QWidget* topBar_ = nullptr;
    QWidget* bottomBar_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* counter_ = nullptr;
    QLabel* size_ = nullptr;
    QLabel* cache_ = nullptr;
    QPushButton* edit_ = nullptr;
    bool appeared_ = false;
    std::vector<platform::Subscription> subscriptions_;
};

}  // namespace vt
