// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/UI/SharedSections/FromMyDeviceSection.h"

#include "Browser/Model/FolderManager.h"
#include "Browser/Sidebar/FavoriteRowFacts.h"
#include "Browser/UI/FolderMirrorThumbnailView.h"
#include "Browser/UI/SharedSections/SidebarMenuRow.h"
#include "Browser/UI/SidebarGroupRow.h"
#include "Browser/UI/SidebarSectionHeader.h"
#include "SharedFolders/Sidebar/RevealInFinder.h"
#include "SharedFolders/Sidebar/SharedFolderGroups.h"
#include "SharedFolders/Sidebar/SharedFolderRowTexts.h"
#include "SharedFolders/Sidebar/SharedFoldersViewModel.h"

#include <QMenu>

namespace vt {

namespace fs = std::filesystem;

namespace {

// Lists the folders the view model publishes as device folders, one heading row per device group
// with that group's folder rows indented below it. A change to the published list leads to
// rebuild(), which discards the whole body and makes new rows from the current list. Between
// rebuilds each row follows the folder manager's current directory by itself to keep its highlight
// right. The model, the folder manager and the thumbnail mirror are held by reference, so they
// must outlive the section.
constexpr double kThumbnailSide = 48;
constexpr int kGroupIndent = 12;

}  // namespace

FromMyDeviceSection::FromMyDeviceSection(SharedFoldersViewModel& model, FolderManager& folderManager,
                                         FolderThumbMirror& thumbs, SharedFolderRoots roots,
                                         std::function<void(const fs::path&)> reveal, bool expanded, QWidget* parent)
    : SharedSidebarSection(QStringLiteral("ipad.and.iphone"), tr("From my devices"), expanded, parent),
      model_(model),
      folderManager_(folderManager),
      thumbs_(thumbs),
      roots_(std::move(roots)),
      reveal_(std::move(reveal)) {
    setObjectName(QStringLiteral("FromMyDeviceSection"));
    // Must be filled before a row's menu can be used: the menu calls reveal_ without a check, and
    // calling an empty std::function throws.
    if (!reveal_) reveal_ = revealInFinder;
    subscription_ = model_.deviceFolders.subscribe([this](const auto&) { rebuild(); });
    rebuild();
}

void FromMyDeviceSection::rebuild() {
    // The old row widgets are on their way to deletion after this, so both vectors are emptied
    // with it; otherwise rows() and groupRows() would hand out dangling pointers.
    clearBody();
    rows_.clear();
    groupRows_.clear();
    const auto& folders = model_.deviceFolders.get();
    setEmpty(folders.empty());
    // The header counts folders, not devices: groups of 3 and 2 folders give 5 here, while the
    // heading rows show 3 and 2.
    header()->setCount(static_cast<long long>(folders.size()));
    for (const auto& group : sharedFolderDeviceGroups(folders)) {
        groupRows_.push_back(new SidebarGroupRow(QStringLiteral("desktopcomputer"), QString::fromStdString(group.name),
                                                 static_cast<long long>(group.entries.size())));
        addToBody(groupRows_.back());
        for (const auto& entry : group.entries) {
            rows_.push_back(makeRow(entry));
            // rows_ keeps the row itself, not the padding box around it. With the indent of 12 the
            // row starts 8 + 12 = 20 from the leading edge.
            addToBody(padded(rows_.back(), kGroupIndent));
        }
    }
}

SidebarMenuRow* FromMyDeviceSection::makeRow(const SharedFolderEntry& entry) {
    // Resolved once and captured by value below, because the callbacks run long after `entry`, a
    // reference into the loop of rebuild(), is gone.
    const fs::path local = entry.localDirectory(roots_);
    const auto open = [model = &folderManager_, local] { model->navigateTo(local); };
    auto* thumbnail = new FolderMirrorThumbnailView(entry.folderID, QStringLiteral("folder.badge.gearshape"),
                                                    palette().color(QPalette::Highlight), kThumbnailSide, thumbs_);
    auto* row = new SidebarMenuRow(thumbnail, nullptr, [this, open, local](QMenu& menu) {
        menu.addAction(tr("Open"), open);
        menu.addAction(tr("Show in File Manager"), [this, local] { reveal_(local); });
    });
    row->setObjectName(QStringLiteral("DeviceFolderRow"));
    row->onTap = open;
    row->setTitle(QString::fromStdString(SharedFolderRowTexts::title(entry)));
    row->setSubtitle(QString::fromStdString(SharedFolderRowTexts::deviceFolderSubtitle(entry)), QString());
    row->setToolTip(QString::fromStdString(SharedFolderRowTexts::deviceFolderTooltip()));
    const auto refresh = [this, row, local] {
        row->setFlags(FavoriteRowFacts::isCurrentFolder(folderManager_.currentDirectory().get(), local), false, false);
    };
    // The callback touches `row` through a plain pointer, so the subscription is handed to that
    // row instead of being collected in the section, where it would pile up with each rebuild.
    row->keep(folderManager_.currentDirectory().subscribe([refresh](const auto&) { refresh(); }));
    // Sets the highlight of a row whose folder is already open when the row is made.
    refresh();
    return row;
}

}  // namespace vt
