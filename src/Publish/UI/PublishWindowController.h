// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Publish/UI/PublishView.h"
#include "Publish/Window/PublishViewModel.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace vt {

class PublishService;

// What the publish window reaches outside itself; unset entries take the process's own
// (the shared publishing service, the clipboard, the system beep, the buffered logger, …).
struct PublishWindowServices {
    std::function<std::shared_ptr<PublishService>()> service;
    PublishViewModelEnvironment environment;
    PublishViewServices view;
    std::function<void()> beep;
};

// The publish window: one at a time, opened by the browser's publish commands and the grid's
// publish item. Closing it while publishing cancels the run.
class PublishWindowController : public QObject {
    Q_OBJECT
public:
    using URL = std::filesystem::path;

    static constexpr const char* frameAutosaveName = "PublishWindow";

    // Opens the window for these photos, or brings the open one forward.
    static void show(const std::vector<URL>& urls, PublishDestination destination);
    // The open window's controller, if any.
    static PublishWindowController* current();
    static PublishWindowServices& services();

    PublishWindowController(const std::vector<URL>& urls, PublishDestination destination);
    ~PublishWindowController() override;

    PublishViewModel& viewModel() const { return *viewModel_; }
    QWidget* window() const { return window_; }
    PublishView* view() const { return view_; }

    // The window is closing, whichever way.
    void windowWillClose();
    void close();

private:
    void bringForward();

    std::shared_ptr<PublishViewModel> viewModel_;
    QWidget* window_ = nullptr;
    PublishView* view_ = nullptr;
    bool closed_ = false;
};

}  // namespace vt
