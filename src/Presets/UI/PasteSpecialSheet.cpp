// SPDX-License-Identifier: GPL-3.0-or-later
#include "Presets/UI/PasteSpecialSheet.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QVBoxLayout>

namespace vt {
namespace {

// The key window, else the main window, else the first visible window; only shown windows
// can carry the sheet.
QWidget* frontWindow(QWidget* mainWindow) {
    // A hidden active window falls through to the next choice, because a sheet opened on it would
    // not be seen.
    if (QWidget* key = QApplication::activeWindow(); key && key->isVisible()) return key;
    if (mainWindow && mainWindow->window()->isVisible()) return mainWindow->window();
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->isWindow()) return widget;
    return nullptr;
}

// Builds the fixed colours that the constructor gives the sheet. The result does not depend on the
// system or application palette.
QPalette darkPalette() {
    QPalette palette;
    const QColor window(50, 50, 52), base(30, 30, 32), text(235, 235, 235), disabled(130, 130, 130);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(78, 78, 82));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::Highlight, QColor(10, 100, 220));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::ToolTipBase, window);
    palette.setColor(QPalette::ToolTipText, text);
    // setColor without a group writes the active, inactive and disabled groups alike, so the
    // disabled greys must be set last. Set earlier, they would be overwritten by the normal text
    // colour.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabled);
    return palette;
}

// Returns a changed copy of the base font. With a 13 point base and a factor of 12/13 the result
// is 12 points. pointSizeF() is -1 for a font sized in pixels; then the size is kept and only the
// weight changes.
QFont scaledFont(const QFont& base, double factor, QFont::Weight weight) {
    QFont font = base;
    if (base.pointSizeF() > 0) font.setPointSizeF(base.pointSizeF() * factor);
    font.setWeight(weight);
    return font;
}

}  // namespace

// Makes each check before building any widget, so a refusal leaves nothing to undo. open() returns
// at once, and the returned sheet deletes itself on closing, so a caller must not keep the raw
// pointer past that.
PasteSpecialSheet* PasteSpecialSheet::present(std::vector<std::filesystem::path> targets, QWidget* mainWindow) {
    if (PasteSpecialController::presented()) {
        QApplication::beep();
        return nullptr;
    }
    QWidget* window = frontWindow(mainWindow);
    if (!window) {
        QApplication::beep();
        return nullptr;
    }
    // The targets are moved away here and must not be used further down.
    auto controller = PasteSpecialController::open(std::move(targets));
    if (!controller) {
        QApplication::beep();
        return nullptr;
    }
    auto* sheet = new PasteSpecialSheet(std::move(controller), window);
    sheet->open();
    return sheet;
}

// Wires the sheet and the controller in a loop: buttons call the controller, the controller
// answers through onChange and onClose, and finished() unhooks both. Nothing in the sheet closes
// it directly.
PasteSpecialSheet::PasteSpecialSheet(std::shared_ptr<PasteSpecialController> controller, QWidget* host)
    : QDialog(host, Qt::Sheet | Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      controller_(std::move(controller)) {
    setWindowTitle(QStringLiteral("Paste Settings"));
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    // The sheet is always dark, whatever the host's theme.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
        // setStyle does not take ownership of the style, so the sheet becomes its parent and
        // deletes it.
        fusion->setParent(this);
        setStyle(fusion);
    }
    setPalette(darkPalette());
    setAutoFillBackground(true);
    resize(380, 100);
    buildContent();

    // Set after buildContent(), because syncCheckboxes() walks the boxes created there.
    controller_->onChange = [this] { syncCheckboxes(); };
    // Calls the base class's done() rather than reject(), which would lead back into the
    // controller's cancel().
    controller_->onClose = [this](int code) { QDialog::done(code); };
    // Both callbacks capture this sheet, and the controller is shared and may outlive it, so they
    // are dropped when the dialog finishes. sheetDidEnd() then tells the controller class that the
    // sheet is gone.
    connect(this, &QDialog::finished, this, [this] {
        controller_->onChange = nullptr;
        controller_->onClose = nullptr;
        PasteSpecialController::sheetDidEnd();
    });
}

void PasteSpecialSheet::buildContent() {
    auto* outer = new QVBoxLayout(this);
    outer->setSpacing(12);
    outer->setContentsMargins(20, 18, 20, 16);
    // Holds the dialog at its layout's size hint: it fits the checkbox titles and the user cannot
    // resize it.
    outer->setSizeConstraint(QLayout::SetFixedSize);

    auto* headline = new QLabel(QString::fromStdString(controller_->headline()), this);
    headline->setFont(scaledFont(font(), 12.0 / 13.0, QFont::DemiBold));
    outer->addWidget(headline, 0, Qt::AlignLeft);

    auto* boxes = new QVBoxLayout;
    boxes->setSpacing(6);
    for (const PasteSpecialFamily family : kAllPasteSpecialFamilies) {
        // The length is passed along with the data, so the conversion does not rely on a
        // terminating zero.
        auto* box = new QCheckBox(QString::fromUtf8(checkboxTitle(family).data(), int(checkboxTitle(family).size())), this);
        // Set before the signal is connected, so showing the initial state does not write it back
        // to the controller.
        box->setChecked(controller_->isChecked(family));
        connect(box, &QCheckBox::toggled, this, [this, family](bool on) { controller_->setChecked(family, on); });
        checkboxes_[family] = box;
        boxes->addWidget(box, 0, Qt::AlignLeft);
    }
    outer->addLayout(boxes);

    const QFont smallFont = scaledFont(font(), 11.0 / 13.0, QFont::Normal);
    auto* checkRow = new QHBoxLayout;
    checkRow->setSpacing(8);
    for (const auto& [title, all] : {std::pair{"Check All", true}, std::pair{"Check None", false}}) {
        auto* button = new QPushButton(QString::fromUtf8(title), this);
        button->setFont(smallFont);
        // Push buttons in a QDialog are auto-default and would take over the Return key when
        // focused. Turning that off here and on "Cancel" keeps Return for "Paste".
        button->setAutoDefault(false);
        // The flag is captured as a named copy, since a structured binding cannot be captured
        // directly before C++20.
        connect(button, &QPushButton::clicked, this, [this, all = all] {
            if (all)
                controller_->checkAll();
            else
                controller_->checkNone();
        });
        checkRow->addWidget(button);
    }
    checkRow->addStretch(1);
    outer->addLayout(checkRow);

    auto* actionRow = new QHBoxLayout;
    actionRow->setSpacing(10);
    actionRow->addStretch(1);
    auto* cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    cancelButton->setAutoDefault(false);
    connect(cancelButton, &QPushButton::clicked, this, [this] { controller_->cancel(); });
    pasteButton_ = new QPushButton(QStringLiteral("Paste"), this);
    pasteButton_->setDefault(true);
    connect(pasteButton_, &QPushButton::clicked, this, [this] { controller_->paste(); });
    actionRow->addWidget(cancelButton);
    actionRow->addWidget(pasteButton_);
    outer->addLayout(actionRow);
}

// Gives nullptr for a family without a box. The sheet owns the box, so the pointer is good only as
// long as the sheet is.
QCheckBox* PasteSpecialSheet::checkbox(PasteSpecialFamily family) const {
    const auto it = checkboxes_.find(family);
    return it == checkboxes_.end() ? nullptr : it->second;
}

// Copies the controller's state into the boxes, for changes such as "Check All" that do not start
// from a box.
void PasteSpecialSheet::syncCheckboxes() {
    for (const auto& [family, box] : checkboxes_) {
        // Without the blocker, setChecked would emit toggled, which calls the controller's
        // setChecked in the middle of this update. The block ends with each pass of the loop.
        const QSignalBlocker block(box);
        box->setChecked(controller_->isChecked(family));
    }
}

// The base reject() is deliberately not called: the dialog stays open until the controller answers
// through onClose.
void PasteSpecialSheet::reject() { controller_->cancel(); }

}  // namespace vt
