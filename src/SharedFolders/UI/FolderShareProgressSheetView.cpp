// SPDX-License-Identifier: GPL-3.0-or-later
#include "SharedFolders/UI/FolderShareProgressSheetView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QVBoxLayout>

namespace vt {
namespace {

// Puts up a progress dialog that the user cannot dismiss and that follows a model. The sheet
// object creates the dialog over a parent window found here; the dialog subscribes to the title
// and both counts and redraws everything on each change. Ending runs one way: close on the sheet
// calls finish on the dialog, which lifts the block in closeEvent.
QWidget* sheetParent() {
    if (QWidget* active = QApplication::activeWindow()) return active;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(w) && w->isVisible()) return w;
    return nullptr;
}

}  // namespace

FolderShareProgressView::FolderShareProgressView(std::shared_ptr<FolderShareProgressModel> model, QWidget* parent)
    : QDialog(parent, Qt::Sheet), model_(std::move(model)) {
    setObjectName(QStringLiteral("FolderShareProgressSheet"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(420);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(10);
    title_ = new QLabel(this);
    title_->setTextFormat(Qt::PlainText);
    QFont font = title_->font();
    font.setPointSizeF(13);
    font.setWeight(QFont::Medium);
    title_->setFont(font);
    bar_ = new QProgressBar(this);
    bar_->setTextVisible(false);
    subtitle_ = new QLabel(this);
    subtitle_->setTextFormat(Qt::PlainText);
    QFont small = subtitle_->font();
    small.setPointSizeF(11);
    subtitle_->setFont(small);
    subtitle_->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(title_);
    layout->addWidget(bar_);
    layout->addWidget(subtitle_);
    subscriptions_.push_back(model_->title.subscribe([this](const std::string&) { refresh(); }));
    subscriptions_.push_back(model_->done.subscribe([this](std::int64_t) { refresh(); }));
    subscriptions_.push_back(model_->total.subscribe([this](std::int64_t) { refresh(); }));
    refresh();
}

void FolderShareProgressView::refresh() {
    title_->setText(QString::fromStdString(model_->title.get()));
    if (model_->determinate()) {
        bar_->setRange(0, static_cast<int>(std::min<std::int64_t>(model_->total.get(), INT32_MAX)));
        // Holds the bar at its end if the count runs past the total: 12 of 10 is drawn as 10.
        bar_->setValue(static_cast<int>(std::min(model_->done.get(), model_->total.get())));
    } else {
        // The empty range gives a moving busy bar, and indeterminate() recognizes this state by
        // the maximum of 0.
        bar_->setRange(0, 0);
    }
    subtitle_->setText(QString::fromStdString(model_->subtitle()));
}

void FolderShareProgressView::finish() {
    // Has to come first, since closeEvent refuses every close until it is set.
    finishing_ = true;
    done(QDialog::Accepted);
    close();
}

void FolderShareProgressView::closeEvent(QCloseEvent* event) {
    if (finishing_) QDialog::closeEvent(event);
    else event->ignore();
}

QString FolderShareProgressView::titleText() const { return title_->text(); }
QString FolderShareProgressView::subtitleText() const { return subtitle_->text(); }
bool FolderShareProgressView::indeterminate() const { return bar_->maximum() == 0; }

FolderShareProgressSheetView::FolderShareProgressSheetView(std::string title,
                                                           std::shared_ptr<FolderShareProgressModel> model)
    : title_(std::move(title)), model_(std::move(model)) {}

// Dropping the sheet object also ends a dialog that is still open.
FolderShareProgressSheetView::~FolderShareProgressSheetView() { close(); }

void FolderShareProgressSheetView::show() {
    QWidget* parent = sheetParent();
    if (!parent) return;
    // A second show replaces the earlier dialog instead of stacking another on it.
    close();
    view_ = new FolderShareProgressView(model_, parent);
    view_->setAttribute(Qt::WA_DeleteOnClose);
    view_->setWindowTitle(QString::fromStdString(title_));
    view_->resize(420, 110);
    // open returns at once, unlike exec, so the caller's work goes on while the sheet is up.
    view_->open();
}

void FolderShareProgressSheetView::close() {
    if (!view_) return;
    // view_ is cleared before finish runs, so a nested close returns at the check above.
    QPointer<FolderShareProgressView> view = view_;
    view_ = nullptr;
    view->finish();
}

}  // namespace vt
