// SPDX-License-Identifier: GPL-3.0-or-later
#include "SharedFolders/UI/FolderShareDialog.h"

#include "Platform/Text/LocalizedString.h"
#include "Platform/UI/PlainTextToolTip.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vt {

using platform::LocalizedString;

namespace {

// Model and localized texts are UTF-8 std::strings, which is the encoding fromStdString() expects.
QString q(const std::string& text) { return QString::fromStdString(text); }

// The text format is fixed to plain before the text is set, so markup in a person's name appears
// as typed instead of being rendered. The label has no parent yet: the layout it is added to gives
// it one.
QLabel* plainLabel(const QString& text, double points, bool secondary) {
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    QFont font = label->font();
    font.setPointSizeF(points);
    label->setFont(font);
    if (secondary) label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// Picks the window the dialog is attached to: the active one or its nearest visible ancestor
// window, else a visible main window, else null, which leaves the dialog without a parent.
QWidget* dialogParent() {
    // The progress sheet just closed may still count as active: its parent window then.
    QWidget* active = QApplication::activeWindow();
    while (active && !active->isVisible()) active = active->parentWidget() ? active->parentWidget()->window() : nullptr;
    if (active) return active;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(w) && w->isVisible()) return w;
    return nullptr;
}

}  // namespace

// Returns at once: open() shows the dialog without waiting for it to finish. The dialog deletes
// itself when closed, so the returned pointer must not be used after that.
FolderShareDialog* FolderShareDialog::present(const cloud::Share& share, const std::filesystem::path& folder,
                                              FolderShareDialogModel::Services services) {
    auto* dialog = new FolderShareDialog(FolderShareDialogModel::make(folder, share, std::move(services)), dialogParent());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return dialog;
}

// Builds the fixed widgets once and leaves their changing content to refresh(). Control runs in a
// circle: a button calls the model, the model publishes a new view, and the subscription brings it
// back to refresh(). The link, the rows, the error and the enabled states therefore follow the
// model's view and are not set by the button handlers.
FolderShareDialog::FolderShareDialog(std::shared_ptr<FolderShareDialogModel> model, QWidget* parent)
    : QDialog(parent), model_(std::move(model)) {
    setObjectName(QStringLiteral("FolderShareDialog"));
    setWindowModality(Qt::WindowModal);
    setWindowTitle(q(model_->title()));
    setMinimumWidth(460);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    auto* heading = plainLabel(q(model_->title()), 13, false);
    heading->setObjectName(QStringLiteral("ShareDialogTitle"));
    QFont headingFont = heading->font();
    headingFont.setWeight(QFont::Medium);
    heading->setFont(headingFont);
    layout->addWidget(heading);

    // The link, selectable but not editable, and its "Copy".
    layout->addWidget(plainLabel(
        q(LocalizedString::lookup("share.people.link", "Invitation link", "Label before the share link")), 11, true));
    auto* linkRow = new QHBoxLayout;
    linkRow->setSpacing(6);
    link_ = new QLineEdit(this);
    link_->setObjectName(QStringLiteral("InvitationLink"));
    link_->setReadOnly(true);
    copy_ = new QPushButton(q(LocalizedString::lookup("share.people.copy", "Copy", "Copy the invitation link")), this);
    copy_->setObjectName(QStringLiteral("CopyLink"));
    // Push buttons in a QDialog are auto-default, so one with the focus would take over Return.
    // Switching that off here and on "Done" leaves Return to "Add".
    copy_->setAutoDefault(false);
    connect(copy_, &QPushButton::clicked, this, [this] { model_->copyLink(); });
    linkRow->addWidget(link_, 1);
    linkRow->addWidget(copy_);
    layout->addLayout(linkRow);

    // The people invited so far.
    layout->addWidget(plainLabel(q(LocalizedString::lookup("share.dialog.people", "People", "Share dialog: heading of the invited people")),
                                 11, true));
    // Created without a parent because scroll->setWidget() below takes ownership of it.
    people_ = new QWidget;
    people_->setObjectName(QStringLiteral("SharePeople"));
    peopleLayout_ = new QVBoxLayout(people_);
    peopleLayout_->setContentsMargins(8, 4, 8, 4);
    peopleLayout_->setSpacing(4);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setWidget(people_);
    scroll->setMinimumHeight(110);
    layout->addWidget(scroll, 1);

    // Inviting one more.
    auto* addRow = new QHBoxLayout;
    addRow->setSpacing(6);
    address_ = new QLineEdit(this);
    address_->setObjectName(QStringLiteral("InviteAddress"));
    address_->setPlaceholderText(q(LocalizedString::lookup("share.dialog.address", "E-mail address or phone number",
                                                           "Share dialog: placeholder of the field naming whom to invite")));
    permission_ = new QComboBox(this);
    permission_->setObjectName(QStringLiteral("InvitePermission"));
    // The permission's number travels as item data, so add() reads that and does not depend on the
    // displayed, translated text.
    permission_->addItem(q(FolderShareDialogModel::permissionText(FolderShareDialogModel::canView)),
                         QVariant::fromValue<qlonglong>(FolderShareDialogModel::canView));
    permission_->addItem(q(FolderShareDialogModel::permissionText(FolderShareDialogModel::canEdit)),
                         QVariant::fromValue<qlonglong>(FolderShareDialogModel::canEdit));
    permission_->setFixedWidth(110);
    add_ = new QPushButton(q(LocalizedString::lookup("share.dialog.add", "Add", "Share dialog: invite the person typed in")),
                           this);
    add_->setObjectName(QStringLiteral("InviteAdd"));
    // Return in the address field presses "Add" (never "Done").
    add_->setDefault(true);
    connect(add_, &QPushButton::clicked, this, [this] { add(); });
    // Typing changes whether "Add" may be pressed, so an edit runs refresh() just as a model
    // change does.
    connect(address_, &QLineEdit::textChanged, this, [this] { refresh(); });
    addRow->addWidget(address_, 1);
    addRow->addWidget(permission_);
    addRow->addWidget(add_);
    layout->addLayout(addRow);

    error_ = plainLabel(QString(), 11, false);
    error_->setObjectName(QStringLiteral("ShareDialogError"));
    error_->setWordWrap(true);
    error_->setStyleSheet(QStringLiteral("color: orange"));
    layout->addWidget(error_);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    layout->addWidget(divider);
    auto* buttons = new QDialogButtonBox(this);
    auto* done = buttons->addButton(q(LocalizedString::lookup("share.dialog.done", "Done", "Share dialog: close it")),
                                    QDialogButtonBox::AcceptRole);
    done->setObjectName(QStringLiteral("ShareDialogDone"));
    done->setAutoDefault(false);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);

    // Comes last because refresh() uses the widgets created above. The direct call after it fills
    // them from the current view without waiting for a first change.
    subscription_ = model_->view.subscribe([this](const FolderShareDialogModel::View&) { refresh(); });
    refresh();
    resize(480, 380);
}

void FolderShareDialog::add() {
    // The button's enabled state stands for both conditions set in refresh(): the model is not
    // busy and the address is not blank.
    if (!add_->isEnabled()) return;
    // The text is passed as typed; trimming is used just for the blank check in refresh(). The
    // field is not cleared here but once view.added changes, so the address stays in place until
    // then.
    model_->add(address_->text().toStdString(), permission_->currentData().toLongLong());
}

// Throws away the old rows and builds new ones from the model's current view; refresh() calls it
// when the list of people has changed or no rows exist yet.
void FolderShareDialog::rebuildPeople() {
    // The rows hold labels only, so nothing of theirs is running now.
    while (QLayoutItem* item = peopleLayout_->takeAt(0)) {
        // takeAt() hands over the layout item but not its widget's deletion, so both are deleted,
        // the widget first because it is reached through the item. The stretch at the end has no
        // widget, and deleting null does nothing.
        delete item->widget();
        delete item;
    }
    const auto& people = model_->view.get().people;
    if (people.empty()) {
        auto* empty = plainLabel(q(LocalizedString::lookup("share.dialog.nobody", "Nobody has been invited yet.",
                                                           "Share dialog: nobody is in the share but the owner")),
                                 12, true);
        empty->setObjectName(QStringLiteral("SharePeopleEmpty"));
        peopleLayout_->addWidget(empty);
    }
    for (const auto& person : people) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("SharePerson"));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 2, 0, 2);
        h->setSpacing(8);
        auto* name = plainLabel(q(person.name), 12, false);
        name->setObjectName(QStringLiteral("SharePersonName"));
        // Qt renders a tooltip that looks like rich text as such, so the address goes through
        // plainTextToolTip(). A person without an address gets no tooltip.
        if (!person.address.empty()) name->setToolTip(platform::plainTextToolTip(q(person.address)));
        auto* permission = plainLabel(q(FolderShareDialogModel::permissionText(person.permission)), 11, true);
        permission->setObjectName(QStringLiteral("SharePersonPermission"));
        h->addWidget(name, 1);
        h->addWidget(permission);
        peopleLayout_->addWidget(row);
    }
    // The stretch takes up the spare height and keeps the rows at the top. It also means the
    // layout is not empty after a rebuild, which refresh() relies on to recognise the first run.
    peopleLayout_->addStretch(1);
}

// Brings the widgets in line with the model's view. It runs on model changes and on edits of the
// address field, so the costly or disruptive updates are made just when their value has changed.
void FolderShareDialog::refresh() {
    const auto& view = model_->view.get();
    // Setting the text again would drop the user's selection and cursor position in the link, so
    // an unchanged link is left alone.
    if (link_->text() != q(view.link)) {
        link_->setText(q(view.link));
        // The start of the link says what it is; its end is a random token.
        link_->setCursorPosition(0);
    }
    copy_->setEnabled(!view.link.empty());
    // On the first run an empty list equals the empty shownPeople_, and the comparison alone would
    // skip the "nobody" label; the count of 0 forces that first build.
    if (view.people != shownPeople_ || peopleLayout_->count() == 0) {
        shownPeople_ = view.people;
        rebuildPeople();
    }
    if (view.added != added_) {
        // Stored before clear(), because clearing a filled field emits textChanged, which enters
        // refresh() again at once. With the old value still in place, that inner call would take
        // this branch too.
        added_ = view.added;
        address_->clear();
    }
    address_->setEnabled(!view.busy);
    permission_->setEnabled(!view.busy);
    // Trimming makes a field of spaces count as blank. While the model is busy, the field, the
    // permission and the button are all disabled, so no second invitation can be started from
    // here.
    add_->setEnabled(!view.busy && !address_->text().trimmed().isEmpty());
    error_->setText(view.error ? q(*view.error) : QString());
    // The label is hidden rather than left blank, since a hidden widget takes no room in the
    // layout.
    error_->setVisible(view.error.has_value());
}

}  // namespace vt
