// SPDX-License-Identifier: GPL-3.0-or-later
#include "Editor/UI/EditorWindowMenus.h"

#include "Develop/LUTLibrary/LUTLibrary.h"
#include "Editor/Menus/DevelopPresetsMenuModel.h"
#include "Editor/Menus/LUTMenuModel.h"
#include "Editor/UI/EditorPopupMenu.h"
#include "Editor/UI/EditorWindowController.h"
#include "Editor/UI/LUTFileChooser.h"
#include "Editor/UI/PresetNameSheet.h"
#include "Metadata/Text/UnicodeText.h"
#include "Platform/Dispatch/NoDestructor.h"

#include <QApplication>
#include <QWidget>

namespace vt {

namespace {

// Runs the LUT and presets menus of one editor window, from opening to the picked action. A show
// method tells the hover preview which menu begins, builds the items from the library and the edit
// view's state, and hands them to the shared popup code. Highlighting and closing then go to the
// hover preview, while a pick goes to the menu actions or to one of two dialogs. Dialogs and
// snapshots answer later, so their callbacks hold a guarded pointer and do nothing once this
// object is gone.
std::function<void()> callBeep() {
    return [] {
        // Looked up at each call, so a sound replaced after construction is still the one heard,
        // and an empty function means silence.
        if (EditorWindowMenus::beep()) EditorWindowMenus::beep()();
    };
}

}  // namespace

std::function<void()>& EditorWindowMenus::beep() {
    static platform::detail::NoDestructor<std::function<void()>> sound([] { QApplication::beep(); });
    return *sound;
}

EditorWindowMenus::EditorWindowMenus(EditorWindowController& controller)
    : QObject(&controller),
      controller_(controller),
      hover_(controller.editView(), [&controller](const RawDevelopClipboard::Payload& p) { controller.applyPayload(p); }),
      actions_(controller.session(), controller.editView(), callBeep()) {
    // The name is the key by which of() finds this object among the controller's children.
    setObjectName(QStringLiteral("EditorWindowMenus"));
}

EditorWindowMenus::~EditorWindowMenus() {
    if (menu_) {
        // The window is going: nothing may reach it from the menu any more.
        menu_->onClose = nullptr;
        // Must follow the clearing of onClose, which would otherwise call into the hover preview
        // during teardown.
        menu_->dismiss();
    }
}

// Null when the controller has no menus installed, so callers must check.
EditorWindowMenus* EditorWindowMenus::of(const EditorWindowController& controller) {
    return controller.findChild<EditorWindowMenus*>(QStringLiteral("EditorWindowMenus"), Qt::FindDirectChildrenOnly);
}

EditorPopupMenu* EditorWindowMenus::openMenu() const { return menu_.data(); }

void EditorWindowMenus::showLUTMenu() {
    if (!controller_.window() || !controller_.editView().widget()) return;
    RawEditSettingsView& view = controller_.editView();
    hover_.beginLUTMenu();
    show(buildLUTMenu(LUTLibrary::shared().lutLibraryURLs(), view.lutPath(), view.lutName()));
}

void EditorWindowMenus::showPresetsMenu() {
    if (!controller_.editView().widget()) return;
    // Hands over the settings as they stand when the menu is requested, before any of its items is
    // highlighted.
    hover_.beginPresetsMenu(controller_.currentPayload());
    show(buildDevelopPresetsMenu(RawDevelopPresets::list(), controller_.editView().appliedPresetName()));
}

void EditorWindowMenus::show(std::vector<EditorMenuItem> items) {
    // A menu still on screen (a second click) ends before the new one begins.
    if (menu_) menu_->dismiss();
    QWidget* view = controller_.editView().widget();
    auto* menu = new EditorPopupMenu(std::move(items), view);
    // The callbacks are set before the popup appears, so its first highlight already reaches the
    // preview.
    menu->onHighlight = [this](const EditorMenuItem* item) { hover_.willHighlightItem(item); };
    menu->onClose = [this] { hover_.menuDidClose(); };
    menu->onPick = [this](const EditorMenuItem& item) { picked(item); };
    // A QPointer, so it becomes null by itself once the popup is deleted.
    menu_ = menu;
    menu->popUpIn(view);
}

void EditorWindowMenus::picked(const EditorMenuItem& item) {
    using Action = EditorMenuItem::Action;
    switch (item.action) {
    case Action::presetApply: actions_.presetApplyPicked(item); break;
    case Action::presetDelete: actions_.presetDeletePicked(item); break;
    case Action::presetSave: presetSavePicked(); break;
    case Action::lutPicked: actions_.lutMenuItemPicked(item); break;
    case Action::lutChooseFile: lutChooseFilePicked(); break;
    default: break;
    }
}

void EditorWindowMenus::presetSavePicked() {
    QWidget* window = controller_.window();
    if (!window) return;
    PresetNameSheet sheet;
    sheet.message = "Save preset";
    sheet.informativeText =
        "The current develop settings are saved under this name. A preset with the same name is replaced.";
    // Without an applied preset the file name minus its extension is suggested: IMG_0042.CR3 gives
    // IMG_0042.
    sheet.suggestedName = controller_.editView().appliedPresetName().value_or(controller_.fileURL().stem().string());
    sheet.beginOn(window, [self = QPointer<EditorWindowMenus>(this)](std::optional<std::string> name) {
        if (self && name) self->savePresetNamed(*name);
    });
}

void EditorWindowMenus::savePresetNamed(const std::string& typed) {
    // " Portrait " is stored as "Portrait"; a name of blanks alone becomes empty and only beeps.
    const std::string name(trimWhitespaceAndNewlines(typed));
    if (name.empty()) {
        if (beep()) beep()();
        return;
    }
    // Taken before the snapshot is requested, so edits made while it renders do not get into the
    // preset.
    RawDevelopClipboard::Payload settings = controller_.currentPayload();
    // Delivery on the main queue matters because the callback touches the controller and the edit
    // view.
    controller_.editView().developedSnapshot(
        kPresetSnapshotLongEdge,
        [self = QPointer<EditorWindowMenus>(this), name, settings = std::move(settings)](platform::Picture snapshot) {
            // A window closed while the snapshot rendered stores nothing.
            if (!self || self->controller_.closed()) return;
            // The view shows the name as applied only after the save succeeded; a failed save
            // beeps and leaves the old name.
            if (RawDevelopPresets::save(name, settings, snapshot)) self->controller_.editView().setAppliedPresetName(name);
            else if (beep()) beep()();
        },
        RawEditSettingsView::SnapshotDelivery::mainQueue);
}

void EditorWindowMenus::lutChooseFilePicked() {
    QWidget* window = controller_.window();
    if (!window) return;
    LUTFileChooser::presenter()(window, [self = QPointer<EditorWindowMenus>(this)](std::optional<std::filesystem::path> file) {
        if (self && file) self->actions_.lutFileChosen(*file);
    });
}

}  // namespace vt
