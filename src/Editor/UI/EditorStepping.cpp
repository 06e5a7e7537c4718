// SPDX-License-Identifier: GPL-3.0-or-later
#include "Editor/UI/EditorStepping.h"

#include "Browser/Model/FolderManager.h"
#include "Browser/Selection/SelectionManager.h"
#include "Cache/OpenEditors/RawEditorRegistry.h"
#include "Editor/Stepping/SteppingList.h"
#include "Editor/UI/AppleRawEditWindowController.h"
#include "Editor/UI/RawEditWindowController.h"
#include "Metadata/OfflineShadow/OfflineDiskShadow.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Files/FileUtil.h"
#include "SkiaRaw/UI/PBAppleRawEditView.h"

namespace vt {

namespace fs = std::filesystem;

namespace {

// Moves the controller's registry entry from `from` to `to`, in its engine's registry. An
// image open in a window of the other engine is not found there.
template <class Controller>
std::shared_ptr<EditorWindowController> otherWindowAt(const fs::path& target, const EditorWindowController* self) {
    // The window itself does not count, so null means that no other window of this engine holds
    // the target.
    auto held = Controller::openWindowsByPath().find(target);
    return held && held.get() != self ? held : nullptr;
}

// The entry's shared pointer is held while it changes keys, so the controller is not released
// between removal and insertion. When nothing is handed back, nothing is inserted. The cast
// requires Controller to be the real class of self, which the caller selects by engine.
template <class Controller>
void moveRegistration(EditorWindowController& self, const fs::path& from, const fs::path& to) {
    auto& registry = Controller::openWindowsByPath();
    std::shared_ptr<Controller> held = registry.removeIfHeldBy(from, static_cast<Controller*>(&self));
    if (held) registry.insert(to, std::move(held));
}

}  // namespace

// The list is built from the browser's present state at each call, not stored with the window, so
// it follows folder changes.
std::vector<fs::path> navigationURLs(const fs::path& image) {
    FolderManager& folders = FolderManager::shared();
    return steppingURLs(image, folders.currentItems().get(), folders.allImages().get());
}

// A step of 0 or a missing target leaves the window untouched.
void navigateEditorWindow(EditorWindowController& controller, int step) {
    if (step == 0) return;
    const fs::path current = controller.fileURL();
    const auto target = steppingTarget(navigationURLs(current), current, step);
    if (!target) return;
    const bool own = controller.engine() == RawEngine::own;

    // Checked before anything is saved or moved, so that a target open elsewhere leaves this
    // window as it was and one path does not get two windows of an engine.
    const auto other = own ? otherWindowAt<RawEditWindowController>(*target, &controller)
                           : otherWindowAt<AppleRawEditWindowController>(*target, &controller);
    if (other) {
        if (other->window()) EditorWindowController::bringEditorWindowToFront(other->window());
        return;
    }

    // Leave the current image as a close would.
    controller.persist();
    // This and the persist must come before setFileURL(), while the session still names the image
    // being left.
    controller.recordHistoryIfChanged(current);

    if (own) moveRegistration<RawEditWindowController>(controller, current, *target);
    else moveRegistration<AppleRawEditWindowController>(controller, current, *target);
    // The old path's note is closed and the new one's opened; windowWillClose() later closes the
    // note of whichever path the window then holds.
    noteRawEditorClosed(current);
    noteRawEditorOpened(*target);
    controller.session().setFileURL(*target);
    if (QWidget* window = controller.window())
        window->setWindowTitle(QString::fromStdString(platform::lastPathComponent(*target) + (own ? "" : " \u2014 LibRaw")));

    QWidget* widget = controller.editView().widget();
    if (own) {
        if (auto* view = qobject_cast<PBSkiaRawEditView*>(widget))
            view->loadURL(*target, OfflineDiskShadow::shared().bestCachedPreview(*target));
    } else if (auto* apple = qobject_cast<PBAppleRawEditView*>(widget)) {
        apple->loadURL(*target);
    }
    // The session names the new image by now, so that image's settings are the ones loaded.
    controller.loadSidecarSettings();

    // The grid follows the editor.
    platform::onMain([url = *target] { SelectionManager::shared().selectImage(url); });
}

}  // namespace vt
