// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Publish/Galleries/PublishedGalleriesAlert.h"

#include <QPointer>

class QMessageBox;
class QWidget;

namespace vt {

// The window as the model's alerts see it.
class PublishedGalleriesQtAlertWindow final : public PublishedGalleriesAlertWindow {
public:
    explicit PublishedGalleriesQtAlertWindow(QWidget* window) : window_(window) {}
    bool isVisible() const override;
    QWidget* widget() const { return window_; }

private:
    QPointer<QWidget> window_;
};

// Runs the alerts as message boxes: window-modal on the window while it is visible,
// application-modal otherwise. Every text is shown as plain text.
class QtPublishedGalleriesAlertPresenter final : public PublishedGalleriesAlertPresenter {
public:
    void present(const PublishedGalleriesAlert& alert, PublishedGalleriesAlertWindow* sheetWindow,
                 Answer answer) override;

    // The message box for the alert, not yet shown; `answer` runs when a button is chosen.
    static QMessageBox* makeMessageBox(const PublishedGalleriesAlert& alert, QWidget* parent, Answer answer);
};

}  // namespace vt
