// SPDX-License-Identifier: GPL-3.0-or-later
#include "SharedFolders/UI/FolderShareParticipantsWindow.h"

#include "Platform/UI/WindowCloseKeys.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Text/LocalizedString.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include <map>

namespace vt {

using platform::LocalizedString;

namespace {

// Shows one folder's sharing state as a window that is redrawn from a model's published view.
// Opening goes through the static show, which reuses the window registered for the folder or
// builds one, registers it and starts the load. The constructor makes the fixed frame and
// subscribes to the view; rebuild then replaces the whole middle area on each publish. Clicks
// change no content directly: they call the model or the caller's Actions, and changes to the view
// come back through the subscription. Closing deletes the window, and the destructor takes it out
// of the registry.
constexpr std::int64_t readOnly = 2;
// Both numbers are stored as item data in the permission picker and passed unchanged to the model,
// so they have to agree with the values found in person.permission.
constexpr std::int64_t readWrite = 3;

// The registry behind "one window per folder", keyed by standardized path text. It is returned by
// reference so that lookup, insertion and removal work on the same map. A QPointer turns null when
// its window is destroyed, so an entry never dangles. There is no lock: use it from the GUI
// thread.
std::map<std::string, QPointer<FolderShareParticipantsWindow>>& participantWindows() {
    static std::map<std::string, QPointer<FolderShareParticipantsWindow>> windows;
    return windows;
}

QString qstr(const std::string& text) { return QString::fromStdString(text); }

// Peer names and server texts: always plain text.
QLabel* participantsLabel(const std::string& text, double points, bool secondary, QWidget* parent = nullptr) {
    // Callers mostly pass no parent; the layout the label is added to gives it one, and with it an
    // owner.
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(qstr(text));
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(points);
    label->setFont(font);
    if (secondary) label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

}  // namespace

// Standardizes the path the same way as show does, otherwise another spelling of the folder would
// miss its entry. An entry whose window is already gone also answers null.
FolderShareParticipantsWindow* FolderShareParticipantsWindow::existing(const std::filesystem::path& folder) {
    auto& windows = participantWindows();
    auto found = windows.find(platform::standardizedPath(folder).string());
    return found == windows.end() ? nullptr : found->second.data();
}

// The services and actions are used only when a window is created; for one that is already open
// they are dropped and the window keeps its first ones. The model gets the standardized key as its
// folder, and the destructor relies on that to find the entry again.
FolderShareParticipantsWindow* FolderShareParticipantsWindow::show(const std::filesystem::path& folder,
                                                                   FolderShareParticipantsModel::Services services,
                                                                   Actions actions) {
    const std::string key = platform::standardizedPath(folder).string();
    FolderShareParticipantsWindow* window = existing(folder);
    if (!window) {
        window = new FolderShareParticipantsWindow(FolderShareParticipantsModel::make(key, std::move(services)),
                                                   std::move(actions));
        // Registered before the load starts, so a nested call for the same folder finds this
        // window instead of making a second.
        participantWindows()[key] = window;
        // Runs once per window: bringing an open window to the front does not load again.
        window->model_->load();
    }
    // Qualified because the static show of this class hides the inherited one.
    window->QWidget::show();
    window->raise();
    window->activateWindow();
    return window;
}

FolderShareParticipantsWindow::FolderShareParticipantsWindow(std::shared_ptr<FolderShareParticipantsModel> model,
                                                             Actions actions)
    : QWidget(nullptr, Qt::Window), model_(std::move(model)), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("FolderShareParticipantsWindow"));
    // The window has no parent to delete it, so closing has to. A later show for the folder then
    // starts with a new window and a new model.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(qstr(FolderShareParticipantsModel::windowTitle(model_->folderURL())));
    platform::closeWithKeyboard(this);
    setMinimumSize(420, 300);
    resize(460, 340);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    // rebuild empties only this inner layout, which is why the divider and the bottom buttons
    // outlive each redraw.
    content_ = new QWidget(this);
    contentLayout_ = new QVBoxLayout(content_);
    contentLayout_->setContentsMargins(0, 0, 0, 0);
    contentLayout_->setSpacing(8);
    layout->addWidget(content_, 1);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    layout->addWidget(divider);

    auto* bottom = new QHBoxLayout;
    auto* options = new QPushButton(qstr(LocalizedString::lookup("share.people.invite", "Sharing Options\u2026",
                                                              "Open the system sharing picker")),
                                    this);
    options->setObjectName(QStringLiteral("SharingOptions"));
    // Kept as a member because rebuild disables it while the model is busy; the options button is
    // never disabled here and can stay local.
    stop_ = new QPushButton(qstr(LocalizedString::lookup("share.menu.stop", "Stop Sharing", "Folder context menu: un-share")),
                            this);
    stop_->setObjectName(QStringLiteral("StopSharing"));
    // Either action may be left empty. Calling an empty std::function throws, so the button then
    // does nothing.
    connect(options, &QPushButton::clicked, this, [this] {
        if (actions_.openSharingOptions) actions_.openSharingOptions(model_->folderURL());
    });
    connect(stop_, &QPushButton::clicked, this, [this] {
        if (actions_.confirmStopSharing) actions_.confirmStopSharing(model_->folderURL());
    });
    bottom->addWidget(options);
    bottom->addStretch(1);
    bottom->addWidget(stop_);
    layout->addLayout(bottom);

    // The callback ignores its argument, as rebuild reads the current view from the model.
    // Subscribe only after contentLayout_ and stop_ exist, since rebuild uses both without
    // checking.
    subscription_ = model_->view.subscribe([this](const FolderShareParticipantsModel::View&) { rebuild(); });
    // Draws the first content directly, without depending on a publish.
    rebuild();
}

// Erases the entry only if it still points to this window or to none, so an entry that belongs to
// another window for the same folder stays.
FolderShareParticipantsWindow::~FolderShareParticipantsWindow() {
    auto& windows = participantWindows();
    auto found = windows.find(model_->folderURL().string());
    if (found != windows.end() && (found->second == this || found->second.isNull())) windows.erase(found);
}

// Builds one row without a parent; the list's layout adopts it. The handlers capture the person by
// value because the list that rebuild iterates over is gone by the time of a click. While busy,
// both controls are disabled so that no second change starts from the row.
QWidget* FolderShareParticipantsWindow::personRow(const VTSharePerson& person, bool busy) {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("ParticipantRow"));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 2, 0, 2);
    h->setSpacing(8);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = participantsLabel(FolderShareParticipantsModel::displayName(person), 12, false);
    name->setObjectName(QStringLiteral("ParticipantName"));
    QFont medium = name->font();
    medium.setWeight(QFont::Medium);
    name->setFont(medium);
    auto* status = participantsLabel(FolderShareParticipantsModel::statusText(person.acceptance), 10, true);
    status->setObjectName(QStringLiteral("ParticipantStatus"));
    texts->addWidget(name);
    texts->addWidget(status);
    h->addLayout(texts);
    h->addStretch(1);

    auto* picker = new QComboBox;
    picker->setObjectName(QStringLiteral("ParticipantPermission"));
    picker->setFixedWidth(110);
    picker->addItem(qstr(LocalizedString::lookup("share.permission.read", "Can view", "Share permission: read only")),
                    QVariant::fromValue<qlonglong>(readOnly));
    picker->addItem(qstr(LocalizedString::lookup("share.permission.write", "Can edit", "Share permission: read write")),
                    QVariant::fromValue<qlonglong>(readWrite));
    // The index follows the order of the two addItem calls above: permission 2 selects entry 0 and
    // 3 selects entry 1. Other values give -1, which leaves the picker blank rather than showing a
    // permission the person does not have.
    picker->setCurrentIndex(person.permission == readOnly ? 0 : person.permission == readWrite ? 1 : -1);
    picker->setEnabled(!busy);
    // activated is emitted for the user's choices only, not for setCurrentIndex. It also comes
    // when the current entry is picked again, so the model can be handed the permission the person
    // already has.
    connect(picker, &QComboBox::activated, this, [this, person, picker](int index) {
        model_->changePermission(person, picker->itemData(index).toLongLong());
    });
    h->addWidget(picker);

    auto* remove = new QPushButton;
    remove->setObjectName(QStringLiteral("ParticipantRemove"));
    remove->setFlat(true);
    remove->setIcon(style()->standardIcon(QStyle::SP_DialogDiscardButton));
    remove->setToolTip(QStringLiteral("Remove"));
    remove->setEnabled(!busy);
    connect(remove, &QPushButton::clicked, this, [this, person] { model_->removeParticipant(person); });
    h->addWidget(remove);
    return row;
}

// Clears the middle area and fills it by the first case that applies: load error, still loading,
// shared, or not shared. A load error therefore hides a state that is also present, including its
// link.
void FolderShareParticipantsWindow::rebuild() {
    while (QLayoutItem* item = contentLayout_->takeAt(0)) {
        // deleteLater, because a rebuild can be set off by a click on a widget in this very area,
        // and deleting the sender during its own signal would crash. takeAt hands over the layout
        // item, which is deleted separately; a stretch has no widget.
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    const auto& view = model_->view.get();
    stop_->setEnabled(!view.busy);
    // A list takes the free height; otherwise the texts stay at the top.
    bool listShown = false;

    if (view.loadError) {
        auto* error = participantsLabel(*view.loadError, 12, true);
        error->setObjectName(QStringLiteral("LoadError"));
        contentLayout_->addWidget(error);
    } else if (!view.state) {
        auto* spinner = new QProgressBar;
        // An equal minimum and maximum of 0 makes Qt draw a moving busy bar instead of a
        // percentage.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        contentLayout_->addWidget(spinner);
    } else if (view.state->isShared) {
        // The owner is left out, so a share that has only its owner shows the empty text.
        const auto people = view.state->nonOwnerParticipants();
        if (people.empty()) {
            auto* empty = participantsLabel(LocalizedString::lookup(
                                         "share.people.empty",
                                         "Nobody has been invited yet. Use Sharing Options\u2026 to send an invitation.",
                                         "Empty state of the participants list"),
                                     12, true);
            empty->setObjectName(QStringLiteral("EmptyText"));
            contentLayout_->addWidget(empty);
        } else {
            auto* list = new QWidget;
            list->setObjectName(QStringLiteral("ParticipantList"));
            auto* rows = new QVBoxLayout(list);
            rows->setContentsMargins(8, 4, 8, 4);
            for (const auto& person : people) rows->addWidget(personRow(person, view.busy));
            // The scroll area stretches the list to its own height; this keeps a few rows at the
            // top instead of spreading them out.
            rows->addStretch(1);
            auto* scroll = new QScrollArea;
            scroll->setWidgetResizable(true);
            scroll->setWidget(list);
            // Takes the free height. listShown then suppresses the closing stretch, which has the
            // same factor of 1 and would take half of that height.
            contentLayout_->addWidget(scroll, 1);
            listShown = true;
        }
    } else {
        contentLayout_->addWidget(participantsLabel(
            LocalizedString::lookup("share.people.noShare",
                                    "This folder is marked shared but the cloud store has no invitation for it.",
                                    "Participants window: the folder's local flag says shared but no CKShare exists"),
            12, true));
        auto* repair = new QPushButton(qstr(LocalizedString::lookup(
            "share.people.repair", "Repair Sharing", "Button that re-creates the missing CKShare of a folder flagged as shared")));
        repair->setObjectName(QStringLiteral("RepairSharing"));
        repair->setEnabled(!view.busy);
        connect(repair, &QPushButton::clicked, this, [this] { model_->repair(); });
        auto* holder = new QHBoxLayout;
        holder->addWidget(repair);
        holder->addStretch(1);
        // The row is wrapped in a widget because the clearing loop deletes widgets only: a bare
        // nested layout would leave its button behind after the next rebuild.
        auto* holderWidget = new QWidget;
        holderWidget->setLayout(holder);
        holder->setContentsMargins(0, 0, 0, 0);
        contentLayout_->addWidget(holderWidget);
        // Shown below the button, which stays in place, so the repair can be tried again once the
        // model is no longer busy.
        if (view.repairError) {
            auto* error = participantsLabel(*view.repairError, 11, false);
            error->setObjectName(QStringLiteral("RepairError"));
            error->setStyleSheet(QStringLiteral("color: orange"));
            contentLayout_->addWidget(error);
        }
    }

    // Depends on the link alone, not on isShared, so the row appears below whichever state was
    // drawn above as long as a URL is present.
    if (!view.loadError && view.state && view.state->url) {
        // A copy for the click handler, which runs after this view may have been replaced.
        const std::string url = *view.state->url;
        auto* linkRow = new QWidget;
        auto* h = new QHBoxLayout(linkRow);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(6);
        h->addWidget(participantsLabel(
            LocalizedString::lookup("share.people.link", "Invitation link", "Label before the share link"), 11, true));
        auto* copy = new QPushButton(qstr(LocalizedString::lookup("share.people.copy", "Copy", "Copy the invitation link")));
        copy->setObjectName(QStringLiteral("CopyLink"));
        connect(copy, &QPushButton::clicked, this, [this, url] { model_->copyLink(url); });
        h->addWidget(copy);
        h->addStretch(1);
        contentLayout_->addWidget(linkRow);
        if (model_->developmentEnvironment()) {
            auto* caption = participantsLabel(
                LocalizedString::lookup("share.dev.linkNote",
                                        "Development share: the \u201c~development\u201d at the end is ours \u2014 the cloud "
                                        "store ignores it. Only a development build of Vantrel can open this "
                                        "link.",
                                        "Caption under the invitation link when the app runs against the Development "
                                        "cloud database"),
                10, true);
            caption->setObjectName(QStringLiteral("DevelopmentCaption"));
            contentLayout_->addWidget(caption);
        }
    }
    // Pushes short content to the top when no list fills the window.
    if (!listShown) contentLayout_->addStretch(1);
}

}  // namespace vt
