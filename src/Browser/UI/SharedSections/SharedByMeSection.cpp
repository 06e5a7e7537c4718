// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/UI/SharedSections/SharedByMeSection.h"

#include "Browser/Model/FolderManager.h"
#include "Browser/Sidebar/FavoriteRowFacts.h"
#include "Browser/UI/FavoriteThumbnailView.h"
#include "Browser/UI/SharedSections/SidebarMenuRow.h"
#include "Browser/UI/SidebarSectionHeader.h"
#include "Browser/UI/SidebarSymbol.h"
#include "Cache/FavoritePreviews/FavoriteThumbnailStore.h"
#include "Cache/FolderPreview/FolderPreviewCache.h"
#include "Platform/Files/FileUtil.h"
#include "SharedFolders/Badges/FolderShareBadges.h"
#include "SharedFolders/Sidebar/RevealInFinder.h"
#include "SharedFolders/Sidebar/SharedFolderRowTexts.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>

namespace vt {

namespace fs = std::filesystem;

namespace {

// Lists the folders the user shares, taken from the share badges' published paths and sorted by
// name, one row per folder. A change of the paths rebuilds all rows. A row also refreshes itself
// on two other signals: the current directory, for its highlight, and the thumbnail store's
// previews, for its count and size. The sharing commands in a row's menu go out through the
// actions passed to the constructor. The badges, folder manager and store are held by reference
// and must outlive the section.
constexpr int kSharedByMeThumbnailSide = 48;
const char* const kShareSymbol = "person.crop.circle.badge.checkmark";

// The share symbol at the row's trailing edge, 12 points.
class ShareAccessory : public QWidget {
public:
    explicit ShareAccessory(QWidget* parent = nullptr) : QWidget(parent) {
        // One point wider on each side than the symbol, which is drawn in the 12 by 12 square
        // starting at (1, 1).
        setFixedSize(14, 14);
        // Lets clicks and hovering on the symbol reach the row beneath, so that it acts as part of
        // the row.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setSelected(bool selected) {
        selected_ = selected;
        // The colour is chosen while painting, so a changed flag shows only after a repaint.
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QColor colour = selected_ ? QColor::fromRgbF(0, 0, 0, 0.7f) : palette().color(QPalette::Highlight);
        paintSidebarSymbol(p, QString::fromLatin1(kShareSymbol), QRectF(1, 1, 12, 12), colour);
    }

private:
    bool selected_ = false;
};

// Calling an empty std::function throws, so a command that the application has not supplied
// answers with a beep instead.
void runOrBeep(const std::function<void(const fs::path&)>& action, const fs::path& url) {
    if (action) action(url);
    else QApplication::beep();
}

}  // namespace

SharedByMeSection::SharedByMeSection(FolderShareBadges& badges, FolderManager& folderManager,
                                     FavoriteThumbnailStore& store, SharedByMeActions actions, bool expanded,
                                     QWidget* parent)
    : SharedSidebarSection(QString::fromLatin1(kShareSymbol), tr("Shared by me"), expanded, parent),
      badges_(badges),
      folderManager_(folderManager),
      store_(store),
      actions_(std::move(actions)) {
    setObjectName(QStringLiteral("SharedByMeSection"));
    // Unlike the sharing commands, reveal is called from the menu without going through
    // runOrBeep(), so it has to be set here.
    if (!actions_.reveal) actions_.reveal = revealInFinder;
    subscription_ = badges_.sharedPaths.subscribe([this](const auto&) { rebuild(); });
    // Fills the section from the paths already published, without relying on the subscription to
    // call back for them.
    rebuild();
}

void SharedByMeSection::rebuild() {
    clearBody();
    rows_.clear();
    // The paths are copied so that they can be sorted in place; the published collection itself
    // stays untouched. The rows follow this sorted order, whatever order the collection has.
    std::vector<fs::path> urls;
    for (const std::string& path : badges_.sharedPaths.get()) urls.emplace_back(path);
    sortURLsByLocalizedName(urls);
    setEmpty(urls.empty());
    header()->setCount(static_cast<long long>(urls.size()));
    for (const fs::path& url : urls) {
        rows_.push_back(makeRow(url));
        addToBody(padded(rows_.back()));
    }
}

SidebarMenuRow* SharedByMeSection::makeRow(const fs::path& url) {
    // `url` refers to an element of a vector local to rebuild(), so this and the other callbacks
    // take their own copy of the path.
    const auto open = [model = &folderManager_, url] { model->navigateTo(url); };
    auto* accessory = new ShareAccessory;
    auto* row = new SidebarMenuRow(
        new FavoriteThumbnailView(url, kSharedByMeThumbnailSide, false, store_), accessory, [this, url, open](QMenu& menu) {
            menu.addAction(tr("Open"), open);
            menu.addAction(tr("Show in File Manager"), [this, url] { actions_.reveal(url); });
            menu.addSeparator();
            menu.addAction(tr("Sharing Options…"), [this, url] { runOrBeep(actions_.openSharingOptions, url); });
            menu.addAction(tr("Shared With…"), [this, url] { runOrBeep(actions_.showParticipantsWindow, url); });
            menu.addSeparator();
            menu.addAction(tr("Stop Sharing"), [this, url] { runOrBeep(actions_.confirmStopSharing, url); });
        });
    row->setObjectName(QStringLiteral("SharedByMeRow"));
    row->onTap = open;
    row->setTitle(QString::fromStdString(platform::lastPathComponent(url)));
    // Serves both subscriptions below and the first fill. It reads everything afresh, so it does
    // not matter which of the signals came or in what order they come.
    const auto refresh = [this, row, accessory, url] {
        const bool selected = FavoriteRowFacts::isCurrentFolder(folderManager_.currentDirectory().get(), url);
        row->setFlags(selected, false, false);
        accessory->setSelected(selected);
        const auto subtitle = SharedFolderRowTexts::sharedByMeSubtitle(store_.photoCount(url), store_.totalBytes(url));
        // When there is no text to show, the subtitle is passed as absent and not as an empty
        // string.
        row->setSubtitle(subtitle ? std::optional<QString>(QString::fromStdString(*subtitle)) : std::nullopt, QString());
        row->setToolTip(QString::fromStdString(SharedFolderRowTexts::sharedByMeTooltip()));
    };
    row->keep(folderManager_.currentDirectory().subscribe([refresh](const auto&) { refresh(); }));
    // The store's figures may change after the row is made. Without this the subtitle would keep
    // the count and size read at the first refresh until the user moved to another folder.
    row->keep(store_.previews().subscribe([refresh](const auto&) { refresh(); }));
    refresh();
    return row;
}

}  // namespace vt
