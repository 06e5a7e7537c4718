// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/UI/SharedSections/SharedWithMeSection.h"

#include "Browser/Model/FolderManager.h"
#include "Browser/Sidebar/FavoriteRowFacts.h"
#include "Browser/UI/FolderMirrorThumbnailView.h"
#include "Browser/UI/SharedSections/SidebarMenuRow.h"
#include "Browser/UI/SidebarGroupRow.h"
#include "Browser/UI/SidebarSectionHeader.h"
#include "Platform/UI/PlainTextToolTip.h"
#include "Platform/UI/SystemFont.h"
#include "SharedFolders/Sidebar/SharedFolderGroups.h"
#include "SharedFolders/Sidebar/SharedFolderRowTexts.h"
#include "SharedFolders/Sidebar/SharedFoldersViewModel.h"
#include "Sync/Manager/LibrarySyncManager.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <mutex>

namespace vt {

namespace fs = std::filesystem;

namespace {

// Lists the folders others share with the user, grouped by owner, with a note while library sync
// is off and the model's last error below the rows. The folder list, the error and the sync switch
// are each subscribed to, and a change in one of them rebuilds the whole body. Leaving a folder
// goes from a row's menu through a confirmation to the model, and the outcome comes back through
// those same subscriptions. Services the caller leaves unset get defaults in the constructor. The
// way to turn sync on can be installed once for the whole process, and is guarded by a mutex.
constexpr double kSharedWithMeThumbnailSide = 48;
constexpr int kSharedGroupIndent = 12;

QColor secondaryOf(const QWidget& widget) {
    QColor colour = widget.palette().color(QPalette::WindowText);
    colour.setAlphaF(0.6f);
    return colour;
}

// "Read-only" on a faint rounded plate.
class ReadOnlyBadge : public QWidget {
public:
    explicit ReadOnlyBadge(QWidget* parent = nullptr) : QWidget(parent) {
        setObjectName(QStringLiteral("ReadOnlyBadge"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // font() is the static one below, which hides QWidget::font(). The size is measured with
        // the same font and text that paintEvent() draws, so the label fits.
        const QFontMetrics metrics(font());
        // Leaves 5 on each side of the text and 2 above and below, since the text is drawn
        // centred.
        setFixedSize(metrics.horizontalAdvance(text()) + 10, metrics.height() + 4);
    }
    static QString text() { return QObject::tr("Read-only"); }
    static QFont font() { return platform::systemFont(9, QFont::Medium); }
    void setSelected(bool selected) {
        selected_ = selected;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor secondary = secondaryOf(*this);
        QColor plate = secondary;
        // The plate's opacity is a fraction of the text's: 0.6 × 0.18 gives about 0.11.
        plate.setAlphaF(secondary.alphaF() * 0.18f);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 4, 4);
        p.fillPath(shape, plate);
        p.setPen(selected_ ? QColor::fromRgbF(0, 0, 0, 0.7f) : secondary);
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    bool selected_ = false;
};

// Blocks in the box's own event loop until the user answers, and returns true only for the Stop
// button. The reject role makes Cancel the answer to Escape and to closing the box, so both count
// as a no.
bool askToLeave(const QString& title, const QString& message) {
    QMessageBox box(QMessageBox::Warning, title, message, QMessageBox::NoButton, QApplication::activeWindow());
    // Keeps Qt from detecting markup in the message, so names within it are shown literally.
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.addButton(QObject::tr("Cancel"), QMessageBox::RejectRole);
    QPushButton* stop = box.addButton(QObject::tr("Stop"), QMessageBox::DestructiveRole);
    box.exec();
    // With buttons added by hand the result of exec() is not a usable standard button code, so the
    // clicked button is compared instead.
    return box.clickedButton() == stop;
}

std::mutex gTurnOnSyncMutex;
// Returns a reference to the one process-wide function, so the caller must hold gTurnOnSyncMutex
// for as long as it uses that reference.
std::function<void(QWidget*)>& installedTurnOnSync() {
    static std::function<void(QWidget*)> turnOn;
    return turnOn;
}

}  // namespace

// Replaces what was installed before. Sections that already exist pick up the new function too,
// because their default service looks it up at each click.
void SharedWithMeSection::installTurnOnSync(std::function<void(QWidget* parent)> turnOn) {
    std::lock_guard lock(gTurnOnSyncMutex);
    installedTurnOnSync() = std::move(turnOn);
}

bool SharedWithMeSection::hasTurnOnSync() {
    std::lock_guard lock(gTurnOnSyncMutex);
    return bool(installedTurnOnSync());
}

SharedWithMeSection::SharedWithMeSection(SharedFoldersViewModel& model, FolderManager& folderManager,
                                         FolderThumbMirror& thumbs, SharedFolderRoots roots,
                                         SharedWithMeServices services, bool expanded, QWidget* parent)
    : SharedSidebarSection(QStringLiteral("person.2"), tr("Shared with me"), expanded, parent),
      model_(model),
      folderManager_(folderManager),
      thumbs_(thumbs),
      roots_(std::move(roots)),
      services_(std::move(services)) {
    setObjectName(QStringLiteral("SharedWithMeSection"));
    // The services are called without checks later on, so each one that is unset gets a default
    // here, before the first rebuild() reads syncEnabled.
    if (!services_.refreshSharedFolders)
        services_.refreshSharedFolders = [] {
            // The hooks are asked for at each call, so one set after this section was made is
            // still found. With no hook the command does nothing.
            if (const auto hooks = LibrarySyncManager::hooks(); hooks.refreshSharedZones) hooks.refreshSharedZones();
        };
    if (!services_.confirmLeave) services_.confirmLeave = askToLeave;
    // Only a pointer is kept, so the published value, whether this one or one passed in, must
    // outlive the section.
    if (!services_.syncEnabled) services_.syncEnabled = &LibrarySyncManager::shared().isEnabled;
    if (!services_.turnOnSync)
        services_.turnOnSync = [](QWidget* parent) {
            std::function<void(QWidget*)> turnOn;
            {
                // The function is copied under the lock and called after its release. It may run
                // for long, and if it came back to installTurnOnSync() or hasTurnOnSync() with the
                // lock held, this non-recursive mutex would deadlock.
                std::lock_guard lock(gTurnOnSyncMutex);
                turnOn = installedTurnOnSync();
            }
            if (turnOn) turnOn(parent);
            else QApplication::beep();
        };
    const auto redraw = [this](const auto&) { rebuild(); };
    subscriptions_.push_back(model_.folders.subscribe(redraw));
    subscriptions_.push_back(model_.lastError.subscribe(redraw));
    subscriptions_.push_back(services_.syncEnabled->subscribe(redraw));
    rebuild();
}

void SharedWithMeSection::rebuild() {
    clearBody();
    rows_.clear();
    groupRows_.clear();
    // clearBody() has dropped the old label and note, and the code below makes new ones only when
    // needed. Null therefore means that the section currently has none.
    error_ = nullptr;
    syncOffNote_ = nullptr;
    const auto& folders = model_.folders.get();
    setEmpty(folders.empty());
    header()->setCount(static_cast<long long>(folders.size()));
    for (const auto& group : sharedFolderOwnerGroups(folders)) {
        // A group without an owner gets no heading, and its rows are not indented. To make up for
        // the heading, makeRow() is told to let the subtitle show the owner.
        if (group.owner) {
            groupRows_.push_back(new SidebarGroupRow(QStringLiteral("person.crop.circle"),
                                                     QString::fromStdString(*group.owner),
                                                     static_cast<long long>(group.entries.size())));
            addToBody(groupRows_.back());
        }
        for (const auto& entry : group.entries) {
            rows_.push_back(makeRow(entry, !group.owner));
            addToBody(padded(rows_.back(), group.owner ? kSharedGroupIndent : 0));
        }
    }
    if (!folders.empty() && !services_.syncEnabled->get()) addSyncOffNote();
    if (const auto& error = model_.lastError.get()) {
        auto* box = new QWidget;
        auto* layout = new QVBoxLayout(box);
        layout->setContentsMargins(12, 0, 12, 4);
        error_ = new QLabel(QString::fromStdString(*error), box);
        error_->setObjectName(QStringLiteral("LeaveError"));
        error_->setTextFormat(Qt::PlainText);
        error_->setWordWrap(true);
        error_->setFont(platform::systemFont(10));
        QPalette palette = error_->palette();
        palette.setColor(QPalette::WindowText, QColor(255, 149, 0));
        error_->setPalette(palette);
        layout->addWidget(error_);
        addToBody(box);
    }
}

SidebarMenuRow* SharedWithMeSection::makeRow(const SharedFolderEntry& entry, bool showsOwnerInSubtitle) {
    const fs::path local = entry.localDirectory(roots_);
    const auto open = [model = &folderManager_, local] { model->navigateTo(local); };
    // Stays null for a folder the user can edit, so the code that uses the badge later has to
    // check for that.
    ReadOnlyBadge* badge = entry.canEdit ? nullptr : new ReadOnlyBadge;
    auto* thumbnail = new FolderMirrorThumbnailView(
        entry.folderID, entry.canEdit ? QStringLiteral("folder.badge.person.crop") : QStringLiteral("lock.doc"),
        entry.canEdit ? palette().color(QPalette::Highlight) : secondaryOf(*this), kSharedWithMeThumbnailSide, thumbs_);
    // The whole entry is copied into the menu callback: the menu opens long after the loop in
    // rebuild() has ended, and leaving needs more than the path.
    auto* row = new SidebarMenuRow(thumbnail, badge, [this, entry, open](QMenu& menu) {
        menu.addAction(tr("Open"), open);
        menu.addAction(tr("Refresh sharing status"), [this] { services_.refreshSharedFolders(); });
        menu.addSeparator();
        menu.addAction(tr("Stop participating…"), [this, entry] { confirmAndLeave(entry); });
    });
    row->setObjectName(QStringLiteral("SharedFolderRow"));
    row->onTap = open;
    row->setTitle(QString::fromStdString(SharedFolderRowTexts::title(entry)));
    row->setSubtitle(QString::fromStdString(SharedFolderRowTexts::sharedWithMeSubtitle(entry, showsOwnerInSubtitle)),
                     QString());
    // The sharer's name comes from their device: shown literally.
    row->setToolTip(platform::plainTextToolTip(QString::fromStdString(SharedFolderRowTexts::sharedWithMeTooltip(entry))));
    // Keeps the row and its badge in step, as both are drawn differently when selected. It runs
    // once below for a folder that is already open and then at each change of directory.
    const auto refresh = [this, row, badge, local] {
        const bool selected = FavoriteRowFacts::isCurrentFolder(folderManager_.currentDirectory().get(), local);
        row->setFlags(selected, false, false);
        if (badge) badge->setSelected(selected);
    };
    row->keep(folderManager_.currentDirectory().subscribe([refresh](const auto&) { refresh(); }));
    refresh();
    return row;
}

// Sync is what brings the owners' changes after the first copy; it is off until the user
// turns it on, so say why the folders stand still and offer the switch right here.
void SharedWithMeSection::addSyncOffNote() {
    // Made without a parent; addToBody() at the end gives it one, and with that its place among
    // the widgets clearBody() drops.
    syncOffNote_ = new QWidget;
    syncOffNote_->setObjectName(QStringLiteral("SyncOffNote"));
    auto* layout = new QVBoxLayout(syncOffNote_);
    layout->setContentsMargins(12, 2, 12, 6);
    layout->setSpacing(4);
    auto* text = new QLabel(tr("Library sync is off, so these folders don't receive their owners' later changes."),
                            syncOffNote_);
    text->setWordWrap(true);
    text->setFont(platform::systemFont(10));
    layout->addWidget(text);
    auto* turnOn = new QPushButton(tr("Turn On Library Sync…"), syncOffNote_);
    turnOn->setObjectName(QStringLiteral("TurnOnSync"));
    // window() is evaluated at the click, so the action gets the window the section sits in at
    // that time. The note is not removed here: once syncEnabled publishes that sync is on, the
    // rebuild leaves it out.
    connect(turnOn, &QPushButton::clicked, this, [this] { services_.turnOnSync(window()); });
    layout->addWidget(turnOn, 0, Qt::AlignLeft);
    addToBody(syncOffNote_);
}

void SharedWithMeSection::confirmAndLeave(const SharedFolderEntry& entry) {
    // A refusal ends here with nothing changed. The question comes from a replaceable service, so
    // leaving can be confirmed by something other than the message box.
    if (!services_.confirmLeave(tr("Stop participating in this shared folder?"),
                                QString::fromStdString(SharedFolderRowTexts::leaveMessage(entry))))
        return;
    // No result is read here. The list and the error label follow when the model publishes a new
    // folder list or a new lastError.
    model_.leave(entry);
}

}  // namespace vt
