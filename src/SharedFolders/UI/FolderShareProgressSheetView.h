// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Observable/Published.h"
#include "SharedFolders/Flows/FolderShareProgressModel.h"

#include <QDialog>
#include <QPointer>

#include <memory>
#include <vector>

class QLabel;
class QProgressBar;

namespace vt {

// The sheet's content: the title, a bar (indeterminate until a count is known) and
// "Preparing…" or "done / total".
class FolderShareProgressView final : public QDialog {
    Q_OBJECT
public:
    FolderShareProgressView(std::shared_ptr<FolderShareProgressModel> model, QWidget* parent);

    QString titleText() const;
    QString subtitleText() const;
    bool indeterminate() const;

    // Only the flow closes the sheet.
    void finish();

protected:
    void reject() override {}
    void closeEvent(QCloseEvent* event) override;

private:
    void refresh();

    bool finishing_ = false;
    std::shared_ptr<FolderShareProgressModel> model_;
    std::vector<platform::Subscription> subscriptions_;
    QLabel* title_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QLabel* subtitle_ = nullptr;
};

// A window-modal sheet over the active window, else the first visible main window; with
// neither nothing is shown and close does nothing. No buttons: the flow closes it.
class FolderShareProgressSheetView final : public FolderShareProgressSheet {
public:
    FolderShareProgressSheetView(std::string title, std::shared_ptr<FolderShareProgressModel> model);
    ~FolderShareProgressSheetView() override;

    void show() override;
    void close() override;

    FolderShareProgressView* view() const { return view_; }

private:
    std::string title_;
    std::shared_ptr<FolderShareProgressModel> model_;
    QPointer<FolderShareProgressView> view_;
};

}  // namespace vt
